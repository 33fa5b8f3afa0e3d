// planted.h -- a fixture of the include-order check: the VM reaching up into the host.
#pragma once
#include "vm/vm.h"
#include "host/hostmain.h"
