#pragma once

#include <string_view>

// The CA certificate (PEM) that signs Linux updates. It is embedded into the
// client at build time from ORBEL_UPDATE_CA_CERT (orbel_add_update_trust in
// cmake/OrbelTrust.cmake), as a definition of this function in the
// executable itself. An executable built without one has no definition: the
// weak reference is then null and every signature is refused.
extern "C" [[gnu::weak]] const char* orbelUpdateCaPem();
