#include "Communication/ISO15765_2Processor.h"
#include "Communication/ISO11898/LDataPoints.h"
#include "Communication/PDUKinds.h"
#include "Communication/TDataPoint.h"
#include "Core/Logger.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace Communication {

namespace {

using ISO11898::LConfirmPoint;
using ISO11898::LDataPoint;
using Direction = Runtime::Point::Direction;

std::string Hex(uint16_t value) { return Core::Numeric(value).ToString(Core::Numeric::RenderingHint::HexUppercase); }

class ISO15765_2ProcessorImpl final : public ISO15765_2Processor {
public:
	explicit ISO15765_2ProcessorImpl(std::shared_ptr<ISO15765_2> transport) : transport(std::move(transport)) {}

	~ISO15765_2ProcessorImpl() override {
		// The transport's callbacks stop reaching the processor before anything else goes.
		std::vector<Core::CallbackHandle> handles;
		{
			std::lock_guard lock(handlesMutex);
			handles.swap(this->handles);
		}
		handles.clear();
	}

	SerializeResult Serialize() const override { return {}; }

	const std::shared_ptr<ISO15765_2>& Interface() const override { return transport; }

	bool SubmitPoint(const Consuming& point) override {
		if (!point || point->Level().primary != Runtime::PointLevel::NetworkPDU)
			return false;
		auto* raw = point.Point().get();
		if (point->PointDirection() == Direction::Receive) {
			if (auto* data = dynamic_cast<LDataPoint*>(raw)) {
				transport->L_Data_Indication(data->Identifier(), data->Format(), data->DLC(), data->GetPayload(), point);
				return true;
			}
			if (auto* confirm = dynamic_cast<LConfirmPoint*>(raw)) {
				transport->L_Data_Confirm(confirm->Identifier(), confirm->TransferStatus(), point);
				return true;
			}
			return false;
		}
		if (auto* message = dynamic_cast<TDataPoint*>(raw)) {
			auto payload = message->GetPayload();
			const auto length = uint32_t(payload.size());
			transport->N_USData_request(message->Mtype(), message->T_SA(), message->T_TA(), message->T_TAtype(),
			                            message->T_AE(), std::move(payload), length, point);
			return true;
		}
		return false;
	}

	void TData_request(MessageType Mtype, uint16_t T_SA, uint16_t T_TA, uint8_t T_TAtype, std::optional<uint16_t> T_AE,
	                   Core::BytesView T_Data, uint32_t) override {
		auto pdu = NetworkPDUOf(T_SA, T_TA, T_TAtype, T_AE);
		OnPoint()(TDataPoint::New(Direction::Transmit, {}, GetController(), pdu, Mtype, T_SA, T_TA, T_TAtype, T_AE,
		                          std::move(T_Data), std::nullopt));
	}
	ConfirmCallback& TData_confirm() override { return transport->N_USData_confirm; }
	IndicationCallback& TData_indication() override { return transport->N_USData_indication; }
	SOMIndicationCallback& TData_SOM_indication() override { return transport->N_USData_FF_indication; }
	std::optional<bool> T_TAtypeIsFunctional(uint8_t t) override { return transport->T_TAtypeIsFunctional(t); }
	std::optional<bool> T_TAtypeIsPhysical(uint8_t t) override { return transport->T_TAtypeIsPhysical(t); }
	uint8_t GetT_TAtype(MessageType m, uint16_t sa, uint16_t ta, std::optional<uint16_t> ae,
	                    std::optional<bool> isFunctional) override {
		return transport->GetT_TAtype(m, sa, ta, ae, isFunctional);
	}
	bool TData_SOM_indicationSupported() override { return transport->TData_SOM_indicationSupported(); }

protected:
	void EnvironmentInitialize() override {
		AddComponent(transport);
		std::lock_guard lock(handlesMutex);
		if (!handles.empty())
			return;
		handles.push_back(transport->TrackedN_USData_indication.Add(
		    [this](MessageType m, uint16_t sa, uint16_t ta, uint8_t taType, std::optional<uint16_t> ae,
		           Core::BytesView data, uint32_t length, uint8_t result, const std::vector<Consuming>& points) {
			    Received(m, sa, ta, taType, ae, std::move(data), length, result, points);
		    }));
		handles.push_back(transport->TrackedL_Data_Request.Add(
		    [this](uint32_t id, ISO11898::FrameFormats format, uint8_t dlc, const Core::BytesView& data,
		           const std::vector<Consuming>& points) { return Frame(id, format, dlc, data, points); }));
	}

private:
	static std::vector<std::shared_ptr<Runtime::Point>> Upstream(const std::vector<Consuming>& points) {
		std::vector<std::shared_ptr<Runtime::Point>> upstream;
		upstream.reserve(points.size());
		for (const auto& p : points)
			if (p)
				upstream.push_back(p.Point());
		return upstream;
	}

	void Received(MessageType m, uint16_t sa, uint16_t ta, uint8_t taType, std::optional<uint16_t> ae,
	              Core::BytesView data, uint32_t length, uint8_t result, const std::vector<Consuming>& points) {
		if (length < data.size())
			Core::Log("ISO15765 Processor").d() << "The given MessageData (" << data.size()
			                                    << ") exceed the given length (" << length << ")";
		else if (length > data.size())
			Core::Log("ISO15765 Processor").d() << "The given MessageData (" << data.size()
			                                    << ") is not sufficient for the given length (" << length
			                                    << "), truncating...";
		auto pdu = NetworkPDUOf(sa, ta, taType, ae);
		OnPoint()(TDataPoint::New(Direction::Receive, Upstream(points), nullptr, pdu, m, sa, ta, taType, ae,
		                          std::move(data), result));
	}

	Consuming Frame(uint32_t id, ISO11898::FrameFormats format, uint8_t dlc, const Core::BytesView& data,
	                const std::vector<Consuming>& points) {
		Consuming made(LDataPoint::New(Direction::Transmit, Upstream(points), GetController(), id, format, dlc, data));
		OnPoint()(made);
		return made;
	}

	std::shared_ptr<NetworkPDU> NetworkPDUOf(uint16_t sa, uint16_t ta, uint8_t taType, std::optional<uint16_t> ae) {
		const uint64_t key = uint64_t(sa) << 48 | uint64_t(ta) << 32 | uint64_t(taType) << 24 | ae.value_or(0);
		std::lock_guard lock(tableMutex);
		auto& entry = table[key];
		if (entry)
			return entry;
		NetworkPDU::Configuration config;
		auto* text = config.mutable_ipdu()->mutable_pdu()->mutable_description()->add_localizations();
		text->set_value("ISO 15");
		text->set_lang("EN");
		auto made = NetworkPDU::New(config);
		made->Initialize(GetApplication(), "ISO 15765-2 - N_SA " + Hex(sa) + " => N_TA " + Hex(ta));
		entry = made;
		return entry;
	}

	const std::shared_ptr<ISO15765_2> transport;
	std::mutex handlesMutex;
	std::vector<Core::CallbackHandle> handles;
	std::mutex tableMutex;
	std::unordered_map<uint64_t, std::shared_ptr<NetworkPDU>> table;
};

} // namespace

std::shared_ptr<ISO15765_2Processor> ISO15765_2Processor::New(const std::shared_ptr<ISO15765_2>& interface) {
	if (!interface)
		throw std::runtime_error("Cannot create ISO15765-2 Processor with no interface");
	return std::make_shared<ISO15765_2ProcessorImpl>(interface);
}

} // namespace Communication
