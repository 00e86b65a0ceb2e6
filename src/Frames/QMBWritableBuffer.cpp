#include "Frames/QMBWritableBuffer.h"

#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ModuleManager.h"
#include "Frames/BuiltinEntries.h"
#include "Frames/CANFrame.h"
#include "Frames/EthernetFrame.h"
#include "Frames/FlexRayFrame.h"
#include "Frames/Identifier.h"
#include "Frames/QMBRecord.h"
#include "Frames/breltoFrames.h"
#include "IO/Filesystem.h"
#include "IO/Module.h"
#include "IO/Stream.h"
#include "brelto/Network.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

std::shared_ptr<Frames::WritableBuffer> Frames::Builtin::OpenQMBWritableBuffer(Core::Application* app, std::string_view path) {
	return QMBWritableBuffer::Open(app, path);
}

namespace Frames {

namespace {

const uint8_t* FileHeader() {
	static const uint8_t header[qmbHeaderSize] = {'k', 'e', 'l', 'b', 'u', 'r', 0x04, 0x01, 0x00, 0x00};
	return header;
}

void WriteAll(IO::OutputStream& stream, const uint8_t* bytes, std::size_t length) {
	while (length > 0) {
		const uint32_t block = static_cast<uint32_t>(std::min<std::size_t>(length, 1u << 30));
		stream.Write(bytes, block);
		bytes += block;
		length -= block;
	}
}

// Seconds in units of 12.5 ns, truncated toward zero; a quotient within a millionth of a unit
// of a whole number is that number, so that lengths read from a file (units × 12.5 ns, rounded
// to a double) are written back as the same units. A length that is no number, or too large to
// count, is written as 0.
int64_t Units12_5ns(double seconds) {
	const double units = seconds / 1.25e-8;
	if (!std::isfinite(units) || std::fabs(units) > 9.0e18)
		return 0;
	const double nearest = std::round(units);
	return static_cast<int64_t>(std::fabs(units - nearest) < 1e-6 ? nearest : std::trunc(units));
}

} // namespace

std::shared_ptr<QMBWritableBuffer> QMBWritableBuffer::Open(Core::Application* app, IO::Filesystem* filesystem,
                                                           std::string_view path) {
	if (!filesystem)
		throw std::runtime_error("No file system for " + std::string(path));
	std::string fileName = filesystem->GetFilenameOfPath(path);
	auto stream = filesystem->OpenFileForWrite(path);
	auto writer = New(std::move(stream), std::string(path), fileName);
	writer->Initialize(app, fileName + " Writable Buffer", std::nullopt, Core::Serialization::CreationParameters::Default());
	return writer;
}

std::shared_ptr<QMBWritableBuffer> QMBWritableBuffer::Open(Core::Application* app, std::string_view path) {
	auto manager = app ? app->GetModuleManager() : nullptr;
	auto io = manager ? std::dynamic_pointer_cast<IO::Module>(manager->GetModule("IO")) : nullptr;
	if (!io)
		throw std::runtime_error("Cannot write " + std::string(path) + ": no IO module");
	auto [filesystem, inner] = io->ResolveFilesystemPath(path);
	return Open(app, filesystem, std::string(inner));
}

std::shared_ptr<QMBWritableBuffer> QMBWritableBuffer::New(std::shared_ptr<IO::OutputStream> stream, std::string path,
                                                          std::string fileName) {
	return std::make_shared<QMBWritableBuffer>(std::move(stream), std::move(path), std::move(fileName));
}

QMBWritableBuffer::QMBWritableBuffer(std::shared_ptr<IO::OutputStream> stream, std::string path, std::string fileName)
    : fileName(std::move(fileName)), path(std::move(path)), stream(std::move(stream)) {
	WriteAll(*this->stream, FileHeader(), qmbHeaderSize);
}

uint16_t QMBWritableBuffer::NetworkIdFor(const std::shared_ptr<Frame>& frame, uint8_t wantedType, const char* fallback) {
	auto network = frame->GetNetwork();
	if (network) {
		if (auto known = networkIdsByObject.find(network.get()); known != networkIdsByObject.end())
			return known->second.second;
	}
	const std::string text = network ? network->ToString() : std::string(fallback);
	uint16_t id;
	if (auto known = networkIdsByName.find(text); known != networkIdsByName.end()) {
		id = known->second;
	} else {
		uint32_t candidate = 0;
		for (; candidate <= 0xFFFD; ++candidate)
			if (static_cast<uint8_t>(brelto::Network::GetTypeOfNetID(static_cast<uint16_t>(candidate), true)) == wantedType &&
			    !usedNetworkIds.count(static_cast<uint16_t>(candidate)))
				break;
		if (candidate > 0xFFFD)
			throw std::runtime_error("Out of usable QMB networks!");
		id = static_cast<uint16_t>(candidate);
		usedNetworkIds.insert(id);
		networkIdsByName.emplace(text, id);
		Core::Log("QMBWritableBuffer").d() << fileName << ": Mapping " << text << " to "
		                                   << brelto::Network::GetNameOfNetID(id, true);
	}
	if (network && networkIdsByObject.size() < objectCacheLimit) {
		const NetworkIdentifier* key = network.get();
		networkIdsByObject.emplace(key, std::make_pair(std::move(network), id));
	}
	return id;
}

void QMBWritableBuffer::Append(const std::shared_ptr<Frame>& frame) {
	QMBRecord record;
	record.arbitrary = frame ? frame->Arbitrary() : 0;
	const Core::BytesView data = frame ? frame->PeekData() : Core::BytesView();
	const std::size_t n = data.size();
	record.dataLength = static_cast<uint8_t>(std::min<std::size_t>(n, 255));
	record.timeKind = 9;
	record.timeTicks = frame ? static_cast<uint64_t>(frame->Timestamp().NanosSince1Jan2007().count() / 25) : 0;

	// Short payloads of CAN frames stay in the record; all others follow it.
	bool payloadInline = false;
	uint8_t fcs[4];
	bool appendFcs = false;
	uint16_t networkId;
	if (auto can = InterfaceCast<CANFrame>(frame.get())) {
		record.protocol = can->IsCANFD() ? QMBRecord::CANFD : QMBRecord::CAN;
		record.SetArbId(can->ArbID());
		record.statusBits |= can->IsExtended() ? QMBRecord::extendedBit : 0;
		record.statusBits |= can->IsRemote() ? QMBRecord::remoteBit : 0;
		record.CanFdFlags() |= can->BaudrateSwitch() ? QMBRecord::bitRateSwitchFlag : 0;
		payloadInline = n <= 8;
		networkId = NetworkIdFor(frame, static_cast<uint8_t>(brelto::Network::Type::CAN), "CAN");
	} else if (auto ethernet = InterfaceCast<EthernetFrame>(frame.get())) {
		record.protocol = QMBRecord::Ethernet;
		// The frame interface carries no check sequence value; a device frame's message does.
		if (auto device = dynamic_cast<const breltoEthernetFrame*>(ethernet); device && device->Message()->fcs) {
			const uint32_t value = *device->Message()->fcs;
			std::memcpy(fcs, &value, 4);
			appendFcs = true;
			record.statusBits2 |= QMBRecord::fcsAppendedBit;
		}
		record.statusBits2 |= ethernet->IsPreemptionEnabled() ? QMBRecord::preemptionOrNoFrameCrcBit : 0;
		record.statusBits2 |= ethernet->IsNoPadding() ? QMBRecord::noPaddingBit : 0;
		record.statusBits2 |= ethernet->IsFrameTooShort() ? QMBRecord::frameTooShortBit : 0;
		networkId = NetworkIdFor(frame, static_cast<uint8_t>(brelto::Network::Type::AutomotiveEthernet), "AutomotiveEthernet");
	} else if (auto flexray = InterfaceCast<FlexRayFrame>(frame.get())) {
		record.protocol = QMBRecord::FlexRay;
		const auto headerStatus = flexray->GetHeaderCRCStatus();
		const auto frameStatus = flexray->GetCRCStatus();
		record.statusBits |= headerStatus == FlexRayCRCStatus::Error ? QMBRecord::headerCrcErrorBit : 0;
		record.statusBits2 |= headerStatus == FlexRayCRCStatus::NoCRC ? QMBRecord::noHeaderCrcBit : 0;
		record.statusBits |= frameStatus == FlexRayCRCStatus::Error ? QMBRecord::frameCrcErrorBit : 0;
		record.statusBits2 |= frameStatus == FlexRayCRCStatus::NoCRC ? QMBRecord::preemptionOrNoFrameCrcBit : 0;
		record.SetFrameCrc(flexray->GetFrameCRC() & 0xFFFFFF);
		const auto channel = flexray->GetChannel();
		uint8_t cycleChannel = flexray->GetCycle() & 0x3F;
		if (channel == FlexRayChannel::B || channel == FlexRayChannel::AB)
			cycleChannel |= 0x80;
		if (channel == FlexRayChannel::A || channel == FlexRayChannel::AB)
			cycleChannel |= 0x40;
		record.CycleChannel() = cycleChannel;
		uint8_t indicators = 0;
		indicators |= flexray->GetIsNullFrame() ? 0 : 0x04;
		indicators |= flexray->GetReservedBit() ? 0x10 : 0;
		indicators |= flexray->GetPayloadPreamble() ? 0x08 : 0;
		indicators |= flexray->GetIsSyncFrame() ? 0x02 : 0;
		indicators |= flexray->GetIsStartupFrame() ? 0x01 : 0;
		indicators |= flexray->GetIsDynamicFrame() ? 0x20 : 0;
		record.FrameIndicators() = indicators;
		record.SetHeaderCrc(flexray->GetHeaderCRC());
		const auto symbol = flexray->GetSymbol();
		record.SetSlotField(symbol == FlexRaySymbol::Wakeup ? QMBRecord::wakeupSymbolSlot
		                    : symbol == FlexRaySymbol::CAS  ? QMBRecord::casSymbolSlot
		                                                    : static_cast<uint16_t>(flexray->GetSlotID() & 0x0FFF));
		record.SetTssLength(static_cast<uint8_t>(Units12_5ns(flexray->GetTSSLen())));
		record.SetFrameLength(static_cast<uint16_t>(Units12_5ns(flexray->GetFrameLen())));
		networkId = NetworkIdFor(frame, static_cast<uint8_t>(brelto::Network::Type::FlexRay), "FlexRay");
	} else {
		throw std::runtime_error("Tried to save an unsupported frame type");
	}
	record.networkId = networkId;

	const uint64_t extra = payloadInline ? 0 : n + (appendFcs ? 4 : 0);
	if (payloadInline && n != 0)
		std::memcpy(record.specific + 4, data.data(), n);
	if (extra > 0xFFFFFFFFu)
		throw std::runtime_error("Tried to save a frame of more than 4 GiB");
	if (extra != 0) {
		record.extraDataFlag = 1;
		record.extraData = static_cast<uint32_t>(extra);
	}

	uint8_t bytes[QMBRecord::size];
	record.Serialize(bytes);
	WriteAll(*stream, bytes, sizeof bytes);
	if (!payloadInline) {
		WriteAll(*stream, data.data(), n);
		if (appendFcs)
			WriteAll(*stream, fcs, 4);
	}
	++framesWritten;
}

} // namespace Frames
