#include "Communication/ISOStandardizedServicePrimitiveInterface.h"

#include "Core/Logger.h"
#include "Runtime/Scheduler.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace Communication {

void ISOStandardizedServicePrimitiveInterface::DebugLogPDU(std::string_view tag, std::string_view prefix,
                                                           MessageType, uint16_t SA, uint16_t TA, uint8_t,
                                                           std::optional<uint16_t> AE,
                                                           std::optional<Core::BytesView> Data,
                                                           const Runtime::Scheduler* rte) {
	if (Core::Logger::Instance().FilterLevel() < Core::Logger::Level::Debug)
		return;
	std::string line;
	if (rte) {
		char stamp[48];
		const double seconds = std::chrono::duration<double>(rte->TimeSinceStart()).count();
		std::snprintf(stamp, sizeof stamp, "[%.6f] ", seconds);
		line += stamp;
	}
	line += prefix;
	line += " SA: " + std::to_string(SA) + " TA: " + std::to_string(TA);
	if (AE)
		line += " AE: " + std::to_string(*AE);
	if (Data) {
		static constexpr char digits[] = "0123456789abcdef";
		line += " Data: ";
		line.reserve(line.size() + Data->size() * 3);
		for (uint8_t byte : *Data) {
			line += digits[byte >> 4];
			line += digits[byte & 0x0F];
			line += ' ';
		}
	}
	Core::Log(std::string(tag)).d() << line;
}

} // namespace Communication
