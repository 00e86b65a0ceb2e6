#pragma once

#include "Core/ObjectLevels.h"
#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "Runtime/Traceable.h"
#include "morvadelle/tarqo/rpc/Communication/PDU.pb.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace Communication {

namespace Config = morvadelle::tarqo::rpc::Communication;

class ISignalToIPDUMapping;

// One kind of byte block carried through the communication stack: the traceable of the points
// that carry its payload. Every kind keeps its configuration message in its interface class
// (Runtime::ModelObject), set once by the constructor and guarded by a recursive lock;
// GetBasePDU returns the shared block of that message while the caller holds the lock.
class PDU : public Runtime::Traceable {
public:
	// The caller's held configuration lock, taken as proof that it is held; not inspected.
	struct Held {
		Held(const Core::Object::ReaderLock&) noexcept {}
		Held(const Core::Object::WriterLock&) noexcept {}
	};

	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::CommunicationPDU; }
	bool IsObjectLevel(uint32_t level) const override { return level == Core::ObjectLevel::CommunicationPDU || level < 3; }

	// The shared block, or its default instance when the configuration lacks it; valid while
	// the lock is held.
	virtual const Config::BasePDU& GetBasePDU(Held lock) const = 0;

	// Length and Category of the shared block, read under the configuration lock.
	uint64_t Length() const {
		auto lock = LockConfigurationRead();
		return GetBasePDU(lock).length();
	}
	std::string Category() const {
		auto lock = LockConfigurationRead();
		return GetBasePDU(lock).category();
	}
};

// A PDU whose configuration carries a BaseIPDU block (the header identifiers it has inside a
// container beside the shared block).
class IPDU : public PDU {
public:
	virtual const Config::BaseIPDU& GetBaseIPDU(Held lock) const = 0;
	const Config::BasePDU& GetBasePDU(Held lock) const final { return GetBaseIPDU(lock).pdu(); }
};

namespace Detail {

// The accessor of the shared block: the IPDU field of an I-PDU kind, the PDU field of the others.
template <typename X, bool = std::is_base_of_v<IPDU, X>>
class PDUBlock : public X {
public:
	const Config::BaseIPDU& GetBaseIPDU(PDU::Held) const override { return this->configuration.ipdu(); }

protected:
	using X::X;
	template <typename Message>
	static const Config::BasePDU& BaseOf(const Message& config) {
		return config.ipdu().pdu();
	}
};

template <typename X>
class PDUBlock<X, false> : public X {
public:
	const Config::BasePDU& GetBasePDU(PDU::Held) const override { return this->configuration.pdu(); }

protected:
	using X::X;
	template <typename Message>
	static const Config::BasePDU& BaseOf(const Message& config) {
		return config.pdu();
	}
};

} // namespace Detail

// What every kind implementation shares: the traceable operations and the shared block of X's
// configuration.
template <typename X>
class PDUBase : public Detail::PDUBlock<X> {
public:
	Runtime::Traceable::UpdateMethods UpdateMethod() const override {
		return Runtime::Traceable::UpdateMethods::AsynchronouslyUpdated;
	}
	Runtime::Traceable::ReadFunctionType ReadFunction() const override {
		throw std::runtime_error("Read function not supported");
	}
	std::string LongName() const override {
		return this->InPreferredLanguage([](const auto& c) -> const auto& { return PDUBase::BaseOf(c).longname(); });
	}
	std::string Description() const override {
		return this->InPreferredLanguage(
		    [](const auto& c) -> const auto& { return PDUBase::BaseOf(c).description(); });
	}

protected:
	using Detail::PDUBlock<X>::PDUBlock;
};

} // namespace Communication
