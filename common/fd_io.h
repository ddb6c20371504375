// Descriptor I/O that retries when a signal interrupts it, so that callers
// see only real results: data, end of file, "would block" or a failure.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

namespace kx {

// read() retried on EINTR; returns read's result.
ssize_t ReadRetry(int fd, void* Buffer, std::size_t size);
// write() retried on EINTR; returns write's result.
ssize_t WriteRetry(int fd, const void* Buffer, std::size_t size);
// Writes all of Buffer, waiting on a non-blocking descriptor until it takes
// more; false on a failure (errno says which).
bool WriteAll(int fd, const void* Buffer, std::size_t size);
// poll() retried on EINTR; returns poll's result.
int PollRetry(pollfd* fds, nfds_t count, int timeout_ms);

}  // namespace kx
