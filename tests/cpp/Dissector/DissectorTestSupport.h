#pragma once
// Protocols written for the tests: one that adds an instance answering fixed child values and
// hands over at its payload location, one that throws. Both count their live instances.

#include "Dissector/Dissecting.h"
#include "Dissector/Field.h"
#include "Dissector/Message.h"

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace dissectortest {

inline std::atomic<long>& LiveInstances() {
	static std::atomic<long> live{0};
	return live;
}

class FixedProtocol : public Dissector::FieldImpl<Dissector::Protocol> {
public:
	class Instance : public Dissector::ProtocolInstance {
	public:
		Instance(std::shared_ptr<FixedProtocol> protocol, std::shared_ptr<Dissector::Dissecting> run)
		    : protocol(std::move(protocol)), run(std::move(run)) {
			++LiveInstances();
		}
		~Instance() override { --LiveInstances(); }

		std::shared_ptr<Dissector::Field> Field() const override { return protocol; }
		std::optional<Core::Numeric> Value() const override { return protocol->ownValue; }
		std::string AsString(const FormatTypes& f) const override { return NumericAsString(f, *this); }
		std::shared_ptr<Dissector::Message> SourceMessage() const override { return Dissector::Message::New(run); }
		std::shared_ptr<const Dissector::FieldInstance> GetChild(const Dissector::Tag&) const override { return nullptr; }
		std::vector<std::shared_ptr<const Dissector::FieldInstance>> Children() const override { return {}; }
		Dissector::Field* FieldRef() const override { return protocol.get(); }
		std::optional<Core::Numeric> GetChildValue(const Dissector::Tag& tag) const override {
			auto found = protocol->values.find(tag.String());
			if (found == protocol->values.end())
				return std::nullopt;
			return found->second;
		}
		std::optional<Core::Numeric> GetChildSize(const Dissector::Tag&) const override { return std::nullopt; }
		std::optional<Core::Numeric> GetChildStart(const Dissector::Tag&) const override { return std::nullopt; }
		std::optional<Core::Numeric> GetChildEnd(const Dissector::Tag&) const override { return std::nullopt; }

	private:
		std::shared_ptr<FixedProtocol> protocol;
		std::shared_ptr<Dissector::Dissecting> run; // an instance keeps its run alive
	};

	FixedProtocol(const std::string& tag, std::map<std::string, Core::Numeric> values,
	              std::optional<Core::Numeric> ownValue = std::nullopt)
	    : FieldImpl(tag, tag, tag), values(std::move(values)), ownValue(std::move(ownValue)),
	      payload(Dissector::Tag::New(tag + ".payload")) {}

	void Dissect(const std::shared_ptr<Dissector::Dissecting>& run) override {
		++calls;
		auto self = std::static_pointer_cast<FixedProtocol>(shared_from_this());
		run->AddProtocolInstance(std::make_shared<Instance>(self, run));
		if (throwAfterAdding)
			throw std::runtime_error("malformed");
		Dissector::HandOver(run, *payload);
	}

	std::map<std::string, Core::Numeric> values;
	std::optional<Core::Numeric> ownValue;
	std::shared_ptr<Dissector::Tag> payload;
	std::atomic<int> calls{0};
	bool throwAfterAdding = false;
};

inline std::shared_ptr<FixedProtocol> MakeFixed(const std::string& tag, std::map<std::string, Core::Numeric> values = {},
                                                std::optional<Core::Numeric> ownValue = std::nullopt) {
	return std::make_shared<FixedProtocol>(tag, std::move(values), std::move(ownValue));
}

// A run over bytes with the given protocols' instances added, in order.
inline std::shared_ptr<Dissector::Dissecting> RunWith(std::initializer_list<std::shared_ptr<FixedProtocol>> protocols,
                                                      std::vector<uint8_t> bytes = {},
                                                      const std::shared_ptr<Dissector::Engine>& engine = nullptr) {
	auto run = Dissector::Dissecting::New(engine, Core::BytesView::Owning(std::move(bytes)));
	for (auto& p : protocols)
		run->AddProtocolInstance(std::make_shared<FixedProtocol::Instance>(p, run));
	return run;
}

// Releases what a run made by RunWith holds (its instances hold the run).
inline void Release(const std::shared_ptr<Dissector::Dissecting>& run) {
	auto released = std::move(run->TakeProtocolInstances());
}

} // namespace dissectortest
