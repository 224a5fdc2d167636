#pragma once
// What the HTTPS stand-ins (verification, contacts lookup) share: the folder of their certificates and
// an exclusive listening start.

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace zuvo::services {

// The folder for a stand-in's certificates: `configured` (made if needed, as an absolute path, since
// clients are told it) or, when empty, a new temporary folder named after `what`, which the caller
// then owns (`owned` true). Empty, with `error`, when no folder can be made.
std::filesystem::path certificateFolder(const std::filesystem::path& configured, const std::string& what, bool& owned,
                                        std::string& error);

// Binds `server` to `address`:`wanted` (0: a port the kernel picks) with no other program allowed on
// the port, stores the port in `port`, and starts listening on `thread`, returning once it runs.
// False, with `error` naming a taken port, when the bind fails.
bool listenExclusively(httplib::SSLServer& server, const std::string& address, std::uint16_t wanted,
                       std::atomic<std::uint16_t>& port, std::thread& thread, std::string& error);

}  // namespace zuvo::services
