#pragma once
// What the SDK hands back to an application: the listener interfaces it implements, the Wi-Fi
// scan's callback, the result shapes of the blocking perception-side operations and the motion
// state snapshot. See the included headers for who calls what, and on which thread.

#include "orvanta/adapters/listeners.h"
#include "orvanta/adapters/motion_state.h"
#include "orvanta/adapters/perception_connection_listener.h"
#include "orvanta/adapters/result_shapes.h"
#include "orvanta/adapters/robot_task_operation_response.h"
