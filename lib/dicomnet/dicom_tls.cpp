/*
 * Builds a DCMTK TLS layer for one end of a connection, refusing incomplete settings before any
 * file is read. Cipher suites, own key and certificate, trusted authorities and peer verification
 * follow in turn, and the first failure discards the layer.
 */
#include "dicomnet/dicom_tls.h"

#include <filesystem>

namespace vx {

namespace fs = std::filesystem;

Result<std::unique_ptr<DcmTLSTransportLayer>> MakeTlsLayer(const DicomTls& tls, TlsRole role,
                                                           bool require_client_certificate) {
  using R = Result<std::unique_ptr<DcmTLSTransportLayer>>;
  const bool server = role == TlsRole::kServer;
  if (tls.trusted.empty()) return R::Error("TLS needs the trusted certificates");
  if (server && (tls.certificate.empty() || tls.key.empty()))
    return R::Error("TLS needs this node's certificate and key");
  // Only a client can fail here, with one of the two set; with both empty it goes on without a
  // certificate.
  if (tls.certificate.empty() != tls.key.empty())
    return R::Error("TLS needs a certificate and its key together");
  auto layer = std::make_unique<DcmTLSTransportLayer>(server ? NET_ACCEPTOR : NET_REQUESTOR,
                                                      nullptr, OFTrue);
  // The profile only selects suites; activateCipherSuites then hands them to OpenSSL, so it comes
  // second.
  if (!layer->setTLSProfile(TSP_Profile_BCP195).good() || !layer->activateCipherSuites().good())
    return R::Error("TLS cannot be set up (no usable cipher suites)");
  if (!tls.certificate.empty()) {
    if (layer->setPrivateKeyFile(tls.key.c_str(), DCF_Filetype_PEM).bad())
      return R::Error(tls.key.string() + ": no private key in PEM form that can be read");
    if (layer->setCertificateFile(tls.certificate.c_str(), DCF_Filetype_PEM).bad())
      return R::Error(tls.certificate.string() + ": no certificate in PEM form that can be read");
    if (!layer->checkPrivateKeyMatchesCertificate())
      return R::Error(tls.key.string() + ": the key does not belong to " +
                      tls.certificate.string());
  }
  // With ec, is_directory does not throw: a missing path gives false, is tried as a file and ends
  // in the error below.
  std::error_code ec;
  const OFCondition trusted =
      fs::is_directory(tls.trusted, ec)
          ? layer->addTrustedCertificateDir(tls.trusted.c_str(), DCF_Filetype_PEM)
          : layer->addTrustedCertificateFile(tls.trusted.c_str(), DCF_Filetype_PEM);
  if (trusted.bad())
    return R::Error(tls.trusted.string() +
                    ": no trusted certificates in PEM form that can be read");
  // Groups as (!server || require_client_certificate), so a client requires the server's
  // certificate whatever the flag says.
  layer->setCertificateVerification(!server || require_client_certificate ? DCV_requireCertificate
                                                                          : DCV_checkCertificate);
  return R(std::move(layer));
}

}  // namespace vx
