#pragma once

#include "Communication/PointProcessor.h"

#include <memory>
#include <string>

namespace Communication {
class TransformationTechnologyConfig_EndToEnd;
}

namespace Communication::Processors {

// Keeps the end-to-end protection settings of I-PDUs by name (the I-PDU's ID), and recognises
// the points of I-PDUs as they pass through the stack. It applies no protection and checks
// nothing: SubmitPoint never changes a point, never makes one, and always answers false.
// Stopping the component empties the table. Any thread may call every operation.
class E2EProcessor : public PointProcessor {
public:
	static std::shared_ptr<E2EProcessor> New();

	const std::type_info& GetTypeInfo() const override { return typeid(E2EProcessor); }
	const void* GetMostDerived() const override { return this; }

	// Stores the configuration under the name, replacing one stored there; neither is checked.
	virtual void AddSignal(const std::string& name, std::shared_ptr<TransformationTechnologyConfig_EndToEnd> config) = 0;
};

} // namespace Communication::Processors
