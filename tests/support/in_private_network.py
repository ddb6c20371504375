#!/usr/bin/env python3
"""Runs a test program in its own network namespace, where UDP port 69 on
loopback is its own and nothing leaves the machine.

    in_private_network.py PROGRAM [ARGUMENT]...
"""
import os
import sys

from private_network import enter_private_network

if __name__ == "__main__":
    enter_private_network()
    os.execvp(sys.argv[1], sys.argv[1:])
