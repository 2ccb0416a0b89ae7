// DICOM over TLS with the toolkit's OpenSSL layer, for the node and for the
// client commands alike.
#pragma once

#include <dcmtk/config/osconfig.h>  // first, as DCMTK asks
#include <dcmtk/dcmtls/tlslayer.h>

#include <memory>

#include "dicomnet/pacs_peers.h"
#include "mem/result.h"

namespace vx {

enum class TlsRole { kClient, kServer };

// A transport layer for `tls`. A client checks the server's certificate
// against the trusted authorities and shows its own when it has one; a
// server shows its certificate and, with `require_client_certificate`,
// refuses at the handshake a client whose certificate no trusted authority
// signed (otherwise a client certificate is checked only when shown). Fails
// with a message naming the file that cannot be used; the key's content is
// never part of a message.
Result<std::unique_ptr<DcmTLSTransportLayer>> MakeTlsLayer(const DicomTls& tls, TlsRole role,
                                                           bool require_client_certificate);

}  // namespace vx
