#pragma once

#include "Dissector/Module.h"

namespace Dissector {

// The Dissector module. Stateless: every call reaches the IO module through the application's
// module manager and works on its own objects.
class ModuleImpl final : public Module {
public:
	SerializeResult Serialize() const override { return {}; }

	std::shared_ptr<Engine> NewEngine() override;
	std::vector<std::shared_ptr<Hook>> GenHooksFromWDBFile(std::string_view filepath) override;
	std::vector<std::shared_ptr<Hook>> GenHooksFromWDBString(std::string_view str) override;

private:
	std::vector<std::shared_ptr<Hook>> GenHooks(std::string_view source, bool fromFile);
};

} // namespace Dissector
