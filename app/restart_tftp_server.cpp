#include "restart_tftp_server.h"

namespace kx {

void RestartTftpServer() {}

}  // namespace kx
