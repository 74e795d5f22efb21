#pragma once
// Every generated message class of the seven middleware schema files, with the contract
// operations (Encode, Parse, Equals, Hash, ToText, ...) that apply to them.

#include "common_types.pb.h"
#include "log_service.pb.h"
#include "mcs_service.pb.h"
#include "ota_service.pb.h"
#include "robot_service.pb.h"
#include "rps_service.pb.h"
#include "snmp_service.pb.h"

#include "orvanta/schema/contract.h"
#include "orvanta/schema/wire_traits.h"
