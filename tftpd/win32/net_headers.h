// The socket headers of the system (Winsock 2).
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
