// The holders of the schema files' descriptors: each gives its own file, in declaration order,
// with the files it imports, and the same descriptor on every call.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvanta/schema/reflection.h"

namespace {

namespace mw = robot::middleware;
using google::protobuf::FileDescriptor;

TEST(SchemaReflection, EachHolderGivesItsFileWithItsImportsInDeclarationOrder) {
    struct Row {
        // A pointer to the holder's function, not its result, so the test can call it twice and
        // compare what the calls return.
        const FileDescriptor* (*descriptor)();
        std::string file, package, firstMessage, lastMessage;
        // A count of 0 means that the row does not check the count or the last message, and an
        // empty first name skips that check too. It does not say that the file has no messages.
        int messages;
        std::vector<std::string> imports;
    };
    // The imports are listed in the order in which the schema file declares them, since the
    // comparison below is by position.
    const std::vector<Row> rows = {
        {&mw::common::CommonTypesReflection::Descriptor, "common_types.proto", "robot.middleware.common", "Empty",
         "CommonResponse", 2, {}},
        {&mw::log::LogServiceReflection::Descriptor, "log_service.proto", "robot.middleware.log", "FileRequest",
         "FileInfoResponse", 4, {"common_types.proto"}},
        {&mw::ota::OtaServiceReflection::Descriptor, "ota_service.proto", "robot.middleware.ota", "UpdateCheckRequest",
         "RobotVersionInfoResponse", 11, {}},
        {&mw::rps::RpsServiceReflection::Descriptor, "rps_service.proto", "robot.middleware.rps", "RpsState",
         "DualBatteryUnsubscribeResponse", 19, {"common_types.proto"}},
        {&mw::snmp::SnmpServiceReflection::Descriptor, "snmp_service.proto", "robot.middleware.snmp", "SnmpRequest",
         "", 0, {}},
        {&mw::mcs::McsServiceReflection::Descriptor, "mcs_service.proto", "robot.middleware.mcs", "", "", 0, {}},
        {&mw::RobotServiceReflection::Descriptor, "robot_service.proto", "robot.middleware", "", "", 0,
         {"common_types.proto", "mcs_service.proto", "rps_service.proto", "ota_service.proto", "snmp_service.proto",
          "log_service.proto"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const FileDescriptor* file = row.descriptor();
        ASSERT_NE(file, nullptr);
        // The pointers are compared, not the contents: a second call must return the same object
        // and not an equal copy.
        EXPECT_EQ(file, row.descriptor()) << "one descriptor per file";
        EXPECT_EQ(file->name(), row.file);
        EXPECT_EQ(file->package(), row.package);
        if (row.messages > 0) {
            // This stops the test if the count is wrong, because the next line uses it as an index
            // and could otherwise reach past the last message.
            ASSERT_EQ(file->message_type_count(), row.messages);
            EXPECT_EQ(file->message_type(row.messages - 1)->name(), row.lastMessage);
        }
        if (!row.firstMessage.empty()) EXPECT_EQ(file->message_type(0)->name(), row.firstMessage);
        std::vector<std::string> imports;
        for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
        // Whole lists are compared, so a missing, an extra or a moved import fails.
        EXPECT_EQ(imports, row.imports);
    }
    // The log schema's messages stand on the common types' descriptor, although no field uses it.
    EXPECT_EQ(mw::log::LogServiceReflection::Descriptor()->dependency(0), mw::common::CommonTypesReflection::Descriptor());
}

}  // namespace
