// The OCI declarations the simulated client exports, shared with the access library that binds them.
// Every entry point declared here is exported; everything else in the library stays hidden.
#ifndef OCISIM_OCI_TYPES_H
#define OCISIM_OCI_TYPES_H

#define KORVU_OCI_PROTOTYPES
#pragma GCC visibility push(default)
#include "db/oci_api.h"
#pragma GCC visibility pop

#endif
