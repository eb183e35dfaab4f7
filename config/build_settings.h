#pragma once
// Values fixed when the program is built. Each program links the definitions made for its
// own service origin (see parlune_origin_sources in cmake/ServiceOrigin.cmake).

namespace parlune::build {

// The messenger service's origin: scheme and host, no trailing slash.
extern const char kServiceOrigin[];
// The host of that origin (no port).
extern const char kServiceHost[];

}  // namespace parlune::build
