#include "orvanta/perception_link/records/system.h"
#include "orvanta/perception_link/records/transfers.h"

#include <fmt/format.h>

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

std::string ToString(EnvironmentSensorType type) {
    static constexpr const char* names[] = {"Temperature",    "Humidity",       "WindSpeed",       "Rainfall",
                                            "WindDirection",  "AirPressure",    "Oxygen",          "SF6",
                                            "SoundDetection", "SmokeDetection", "Nitrogen",        "HydrogenSulfide",
                                            "CarbonMonoxide", "Methane",        "Propane",         "VOC"};
    const auto value = static_cast<std::uint32_t>(type);
    if (value >= 1 && value <= std::size(names)) return names[value - 1];
    return std::to_string(value);
}

std::string AssetTransferProgress::FormatBytes(std::int64_t bytes) {
    static constexpr const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.2f} {}", value, units[unit]);
}

std::string AssetTransferProgress::GetFormattedProgress() const {
    return fmt::format("{}: {:.1f}% ({} / {}) [{}/{} 分块]", transfer_type == TransferType::Upload ? "上传" : "下载",
                       progress_percentage, FormatBytes(transferred_bytes), FormatBytes(total_bytes),
                       completed_chunks, total_chunks);
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
