#pragma once
// All the records of the perception link: request arguments, replies, topic payloads, transfer
// records and the envelope records the router reads. One header per area under records/; include
// the area's header where one area is enough:
//   records/common.h      the shared geometry and time records, the common reply shape
//   records/camera.h      pan-tilt-zoom, focus, image capture
//   records/navigation.h  travel parameters, locations, navigation, point move, teleoperation
//   records/mapping.h     maps, relocalization, current pose, localization state
//   records/tasks.h       scripted tasks
//   records/system.h      capabilities, module support, robot information, environment sensor
//   records/speech.h      audio generation, voice control
//   records/transfers.h   uploads, fetches, transfer progress
//   records/envelope.h    received envelopes, reply matching, the refused-opening body

#include "orvanta/perception_link/records/camera.h"
#include "orvanta/perception_link/records/common.h"
#include "orvanta/perception_link/records/envelope.h"
#include "orvanta/perception_link/records/mapping.h"
#include "orvanta/perception_link/records/navigation.h"
#include "orvanta/perception_link/records/speech.h"
#include "orvanta/perception_link/records/system.h"
#include "orvanta/perception_link/records/tasks.h"
#include "orvanta/perception_link/records/transfers.h"
