// Descriptor I/O that retries when a signal interrupts it, so that callers
// see only real results: data, end of file, "would block" or a failure.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

namespace kx {

// read() retried on EINTR; returns read's result.
ssize_t ReadRetry(int Fd, void* Buffer, std::size_t Size);
// write() retried on EINTR; returns write's result.
ssize_t WriteRetry(int Fd, const void* Buffer, std::size_t Size);
// Writes all of Buffer, waiting on a non-blocking descriptor until it takes
// more; false on a failure (errno says which).
bool WriteAll(int Fd, const void* Buffer, std::size_t Size);
// poll() retried on EINTR; returns poll's result.
int PollRetry(pollfd* Fds, nfds_t Count, int TimeoutMs);

}  // namespace kx
