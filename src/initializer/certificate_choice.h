// Certificate choice by server name. A TLS context given several
// certificates presents, per handshake, the first whose leaf is valid for
// the server name the client sent (see verify_hostname.h), and the first
// certificate when none is or the client sent no name; with one
// certificate that one is always presented. This is how a Go TLS server
// treats several Certificates, which gateways connecting by name rely on.
//
// Thread-safety: call UseCertificates once, before the context is shared.
// The handshake callback it installs only reads the certificates it was
// given and runs safely on any number of concurrent handshakes.
#pragma once

#include <openssl/types.h>

#include <vector>

#include "initializer/certificate.h"

namespace norq::initializer {

// Installs certs on ctx: the first as the context's certificate and, when
// there are more, the per-handshake choice. The context keeps the
// certificates until it is freed. No certificates leaves ctx unchanged.
void UseCertificates(SSL_CTX* ctx, std::vector<Certificate> certs);

}  // namespace norq::initializer
