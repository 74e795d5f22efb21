# grpc_cpp_plugin has its unary calls and handlers serialize through the common base type
# google::protobuf::MessageLite, so one serialization for that base type would apply to every
# protobuf message of the program. Here they are made to use the concrete request and reply types
# instead (the templates' defaults), which is what lets the middleware's messages have traits of
# their own without touching anyone else's.
#   cmake -DSOURCE=<robot_service.grpc.pb.cc> -P rewrite_grpc_base_types.cmake
file(READ "${SOURCE}" _code)
set(_base "::grpc::protobuf::MessageLite")
# BlockingUnaryCall, CallbackUnaryCall, ClientAsyncResponseReaderHelper::Create, RpcMethodHandler
string(REPLACE ", ${_base}, ${_base}>" ">" _code "${_code}")
# ClientCallbackUnaryFactory::Create deduces the request and reply types from its arguments.
string(REPLACE "::Create< ${_base}, ${_base}>(" "::Create(" _code "${_code}")
string(FIND "${_code}" "MessageLite" _left)
if(NOT _left EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: a use of the MessageLite base type is left; the gRPC code generator has changed")
endif()
file(WRITE "${SOURCE}" "${_code}")
