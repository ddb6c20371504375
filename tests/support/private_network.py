"""A test script's own network namespace, for the tests that need port 69
on loopback to themselves and nothing leaving the machine."""
import os
import subprocess
import sys

MARK = "KX_PRIVATE_NETWORK"


def enter_private_network():
    """Re-runs the calling script in a new network namespace (with a user
    namespace when not root), then brings its loopback up there."""
    if os.environ.get(MARK) != "1":
        command = ["unshare", "--net"]
        if os.geteuid() != 0:
            command += ["--user", "--map-root-user"]
        env = dict(os.environ, **{MARK: "1"})
        os.execvpe("unshare", command + ["--", sys.executable] + sys.argv, env)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
