#include "Communication/EthernetDiscoveryProcessor.h"

#include "Communication/Controller.h"
#include "Communication/EthernetFrame.h"
#include "Core/Logger.h"
#include "Core/Numeric.h"
#include "Core/Util/Net.h"
#include "Frames/FrameType.h"
#include "Runtime/FieldNames.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace Communication {

namespace {

namespace Tags = Runtime::FieldNames;

constexpr std::size_t DefaultFlowLimit = 4096;
constexpr std::size_t MaxHeader = 22; // two tags

Core::Log Warning() { return Core::Log("EthernetDiscoveryProcessor"); }

// An Ethernet header: its bytes and their number (14, 18 or 22), so that two headers of
// different lengths never meet even when one's bytes are a suffix or prefix of the other's.
struct Header {
	std::array<uint8_t, MaxHeader> bytes{};
	uint8_t length = 0;
	uint8_t tags = 0;

	bool operator==(const Header& other) const {
		return length == other.length && std::memcmp(bytes.data(), other.bytes.data(), length) == 0;
	}
	uint16_t Word(std::size_t at) const { return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]); }
	uint16_t EtherType() const { return Word(length - 2); }
};

struct HeaderHash {
	std::size_t operator()(const Header& header) const noexcept {
		uint64_t hash = 0xCBF29CE484222325ull ^ header.length;
		for (std::size_t i = 0; i < header.length; ++i)
			hash = (hash ^ header.bytes[i]) * 0x100000001B3ull;
		return static_cast<std::size_t>(hash);
	}
};

bool IsTagProtocol(uint16_t etherType) { return etherType == 0x8100 || etherType == 0x9100 || etherType == 0x88A8; }

// Reads the header of a frame: addresses, up to two tags and the EtherType after them. Empty
// when the bytes end inside it.
std::optional<Header> ReadHeader(Core::BytesView data) {
	if (data.size() < 14)
		return std::nullopt;
	Header header;
	std::size_t length = 14;
	uint8_t tags = 0;
	while (tags < 2 && IsTagProtocol(static_cast<uint16_t>(data[length - 2] << 8 | data[length - 1]))) {
		if (data.size() < length + 4)
			return std::nullopt;
		length += 4;
		++tags;
	}
	std::memcpy(header.bytes.data(), data.data(), length);
	header.length = static_cast<uint8_t>(length);
	header.tags = tags;
	return header;
}

void AppendAddress(std::string& out, const Header& header, std::size_t at) {
	char text[4];
	for (std::size_t i = 0; i < 6; ++i) {
		std::snprintf(text, sizeof(text), i < 5 ? "%02X:" : "%02X ", header.bytes[at + i]);
		out += text;
	}
}

// "<prefix> <source> => <destination> [VLAN v, Priority p, Drop Eligible] (0xTTTT: Name)".
std::string FlowName(const std::string& prefix, const Header& header) {
	std::string name = prefix + " ";
	AppendAddress(name, header, 6);
	name += "=> ";
	AppendAddress(name, header, 0);
	for (uint8_t tag = 0; tag < header.tags; ++tag) {
		const uint16_t tci = header.Word(14 + 4 * tag);
		name += "[VLAN " + std::to_string(tci & 0x0FFF) + ", Priority " + std::to_string(tci >> 13) + ", Drop " +
		        ((tci & 0x1000) ? "E" : "Ine") + "ligible] ";
	}
	char type[8];
	std::snprintf(type, sizeof(type), "%04X", header.EtherType());
	name += "(0x";
	name += type;
	if (auto known = Core::Util::Net::EtherTypeToString(header.EtherType()); !known.empty()) {
		name += ": ";
		name += known;
	}
	name += ")";
	return name;
}

class EthernetDiscoveryProcessorImpl final : public EthernetDiscoveryProcessor {
public:
	~EthernetDiscoveryProcessorImpl() override {
		std::unique_lock lock(tableMutex);
		auto dropped = std::move(flows);
		auto droppedInvalid = std::move(invalid);
		lock.unlock();
	}

	SerializeResult Serialize() const override { return {}; }

	bool SubmitPoint(const Consuming& point) override {
		if (!point || point->Level().primary != Runtime::PointLevel::DataLinkPDU || point->Level().secondary != 0)
			return false;
		const auto wire = point->GetAttribute(Tags::WireType);
		const auto* number = wire.GetNumeric();
		if (!number || *number != Core::Numeric(int32_t{Frames::FrameType::Ethernet}))
			return false;
		if (point->Traceable())
			return false;
		const auto payload = point->GetAttribute(Tags::Payload);
		std::optional<Header> header;
		if (const auto* bytes = payload.GetBytes())
			header = ReadHeader(*bytes);
		return header ? TagFlow(*point, *header) : TagInvalid(*point);
	}

	PriorityGroup GetPriorityGroup() const override { return PriorityGroup::Tagger; }

	std::size_t FlowLimit() const override { return flowLimit.load(std::memory_order_relaxed); }
	void SetFlowLimit(std::size_t limit) override { flowLimit.store(limit, std::memory_order_relaxed); }
	std::size_t FlowCount() const override {
		std::shared_lock lock(tableMutex);
		return flows.size();
	}

protected:
	// Forgets the flows and the invalid frame (released after the lock).
	void EnvironmentInitialize() override {
		std::unordered_map<Header, std::shared_ptr<EthernetFrame>, HeaderHash> forgotten;
		std::shared_ptr<EthernetFrame> forgottenInvalid;
		std::unique_lock lock(tableMutex);
		forgotten.swap(flows);
		forgottenInvalid.swap(invalid);
		limitWarned = false;
		lock.unlock();
	}

private:
	static std::shared_ptr<Controller> ControllerOf(const Runtime::Point& point) {
		const auto value = point.GetAttribute(Tags::Controller);
		if (const auto* ref = value.GetObject())
			return std::dynamic_pointer_cast<Controller>(ref->lock());
		return nullptr;
	}
	static std::string Prefix(const Controller& controller) { return controller.ChannelName().value_or(controller.ID()); }

	bool TagFlow(Runtime::Point& point, const Header& header) {
		{
			std::shared_lock lock(tableMutex);
			if (auto it = flows.find(header); it != flows.end()) {
				point.SetTraceable(it->second);
				return true;
			}
		}
		// The frame is made and initialised without the table lock (initialising takes the
		// resolver's lock); of two threads making the same flow, the first stored wins.
		auto controller = ControllerOf(point);
		if (!controller) {
			Warning().w() << "Submitted point does not have a Controller, dropping";
			return false;
		}
		{
			std::unique_lock lock(tableMutex);
			if (auto it = flows.find(header); it != flows.end()) {
				point.SetTraceable(it->second);
				return true;
			}
			if (flows.size() >= flowLimit.load(std::memory_order_relaxed)) {
				const bool warn = !limitWarned;
				limitWarned = true;
				lock.unlock();
				if (warn)
					Warning().w() << ID() << " discovered " << FlowLimit()
					              << " Ethernet flows, its limit; traffic of further flows is not tagged";
				return false;
			}
		}
		auto made = EthernetFrame::New();
		made->Initialize(GetApplication(), FlowName(Prefix(*controller), header));
		std::shared_ptr<EthernetFrame> loser;
		std::unique_lock lock(tableMutex);
		auto [it, inserted] = flows.try_emplace(header, made);
		if (!inserted)
			loser = std::move(made);
		point.SetTraceable(it->second);
		lock.unlock();
		return true;
	}

	bool TagInvalid(Runtime::Point& point) {
		{
			std::shared_lock lock(tableMutex);
			if (invalid) {
				point.SetTraceable(invalid);
				return true;
			}
		}
		auto controller = ControllerOf(point);
		if (!controller) {
			Warning().w() << "Submitted point does not have a Controller, dropping";
			return false;
		}
		auto made = EthernetFrame::New();
		made->Initialize(GetApplication(), Prefix(*controller) + ": Invalid Frame");
		std::shared_ptr<EthernetFrame> loser;
		std::unique_lock lock(tableMutex);
		if (invalid)
			loser = std::move(made);
		else
			invalid = std::move(made);
		point.SetTraceable(invalid);
		lock.unlock();
		return true;
	}

	mutable std::shared_mutex tableMutex;
	std::unordered_map<Header, std::shared_ptr<EthernetFrame>, HeaderHash> flows;
	std::shared_ptr<EthernetFrame> invalid;
	bool limitWarned = false; // under tableMutex
	std::atomic<std::size_t> flowLimit{DefaultFlowLimit};
};

} // namespace

std::shared_ptr<EthernetDiscoveryProcessor> EthernetDiscoveryProcessor::New() {
	return std::make_shared<EthernetDiscoveryProcessorImpl>();
}

} // namespace Communication
