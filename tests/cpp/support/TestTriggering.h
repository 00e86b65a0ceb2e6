#pragma once
// Triggerings without configuration: each lists the ports added to it and records the stacks it
// was asked to configure.

#include "Communication/Triggering.h"

#include <memory>
#include <mutex>
#include <vector>

namespace TestSupport {

template <typename Base>
class TestTriggeringOf : public Base {
public:
	static std::shared_ptr<TestTriggeringOf> New() { return std::make_shared<TestTriggeringOf>(); }

	Core::SerializeResult Serialize() const override { return {}; }
	std::shared_ptr<Communication::ConnectorPort> MakePort(int32_t) override { return nullptr; }
	void AddPort(const std::shared_ptr<Communication::ConnectorPort>& port, bool) override {
		std::lock_guard lock(mutex);
		ports.push_back(port);
	}
	std::vector<std::shared_ptr<Communication::ConnectorPort>> Ports() override {
		std::lock_guard lock(mutex);
		return ports;
	}
	void ConfigureStack(const std::shared_ptr<Communication::Stack>&, const std::shared_ptr<Communication::ConnectorPort>&,
	                    const std::weak_ptr<Communication::Connector>&) override {}
	void UnconfigureStack(const std::shared_ptr<Communication::Stack>&, const std::shared_ptr<Communication::ConnectorPort>&,
	                      const std::weak_ptr<Communication::Connector>&) override {}

private:
	std::mutex mutex;
	std::vector<std::shared_ptr<Communication::ConnectorPort>> ports;
};

using TestFrameTriggering = TestTriggeringOf<Communication::FrameTriggering>;
class TestPDUTriggering : public TestTriggeringOf<Communication::PDUTriggering> {
public:
	static std::shared_ptr<TestPDUTriggering> New() { return std::make_shared<TestPDUTriggering>(); }
	std::shared_ptr<Communication::PDU> PDU() override { return nullptr; }
	std::vector<std::shared_ptr<Communication::ISignalTriggering>> ISignalTriggerings() override { return {}; }
};
class TestISignalTriggering : public TestTriggeringOf<Communication::ISignalTriggering> {
public:
	static std::shared_ptr<TestISignalTriggering> New() { return std::make_shared<TestISignalTriggering>(); }
	Item Trigger() override { return {}; }
	std::vector<std::shared_ptr<Communication::ISignalPort>> GetISignalPorts() override { return {}; }
};

} // namespace TestSupport
