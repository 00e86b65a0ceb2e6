#pragma once
// Helpers shared by the QMDB tests.

#include "support/LogCapture.h"

#include <string>
#include <vector>

namespace QMDBTest {

// The warnings logged under "QMDB", in order.
inline std::vector<std::string> Warnings(const testsupport::LogCapture& log) {
	std::vector<std::string> texts;
	for (auto& line : log.Tagged("QMDB"))
		if (line.level == Core::Logger::Level::Warning)
			texts.push_back(line.message);
	return texts;
}

} // namespace QMDBTest
