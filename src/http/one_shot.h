#pragma once

#include "http/limits.h"
#include "http/message.h"

// Requests on a connection of their own. They block the caller, and any number may run at once. Every status is a
// result; only after a 417 is the request repeated, once.
namespace wayhouse::http {

/// Goes through the upstream proxy if one is set, else over TLS if the URI's scheme is "https:", else in plain.
/// An answer that cannot be read is reported on the console and thrown as a UserError.
Response doHTTPreq(const Request& request, const Options& options);

/// The same, but always over TLS, and straight to the host's TLS port whatever the URI names.
Response doHTTPSreq(const Request& request, const Options& options);

}  // namespace wayhouse::http
