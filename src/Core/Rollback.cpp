#include "Core/Rollback.h"

#include "Core/Logger.h"

namespace Core {

bool Rollback::Step::Run(std::string_view during) noexcept {
	auto report = [&](const char* error) {
		try {
			Log log("Rollback");
			auto& line = optional ? log.w() : log.e();
			line << "Failed to " << what << " while rolling back " << during;
			if (error)
				line << ": " << error;
		} catch (...) {
		}
		return optional;
	};
	try {
		action.CallEntered();
		return true;
	} catch (const std::exception& e) {
		return report(e.what());
	} catch (...) {
		return report(nullptr);
	}
}

Rollback::~Rollback() {
	for (auto it = steps.rbegin(); it != steps.rend(); ++it)
		if (!it->Run(actionDescription))
			break;
}

} // namespace Core
