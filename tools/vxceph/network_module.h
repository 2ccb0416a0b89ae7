// The commands that talk DICOM over the network (pacs echo/find/get/send,
// dicom-receive) as a module beside vxceph (modules.h): they bring DCMTK's
// network and TLS libraries and OpenSSL, which an import and every other
// command would otherwise map and relocate at each start. The commands stay
// registered in vxceph (their synopsis and help need no module); running one
// loads the module, whose entry point, extern "C" const void*
// vx_network_entry(), gives its NetworkEntry.
#pragma once

#include <iosfwd>

#include "cli.h"

namespace vx::cli {

struct NetworkEntry {
  RunFn pacs_echo;
  RunFn pacs_find;
  RunFn pacs_get;
  RunFn pacs_send;
  RunFn dicom_receive;
};

inline constexpr const char* kNetworkEntrySymbol = "vx_network_entry";

// Runs the command `which` of the module (vxceph's side); exit 1 with the
// reason when the module cannot be loaded.
int RunInNetworkModule(RunFn NetworkEntry::*which, const Command& self, const Args& args,
                       std::ostream& out, std::ostream& err);

namespace network {

int RunEcho(const Command& self, const Args& args, std::ostream& out, std::ostream& err);
int RunFind(const Command& self, const Args& args, std::ostream& out, std::ostream& err);
int RunGet(const Command& self, const Args& args, std::ostream& out, std::ostream& err);
int RunSend(const Command& self, const Args& args, std::ostream& out, std::ostream& err);
int RunDicomReceive(const Command& self, const Args& args, std::ostream& out, std::ostream& err);

}  // namespace network

}  // namespace vx::cli
