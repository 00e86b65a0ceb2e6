#include "Communication/Processors/DissectorProcessorImpl.h"

#include "Communication/CommunicationPoint.h"
#include "Communication/Processors/PointProtocolInstance.h"
#include "Core/Application.h"
#include "Core/EnvironmentProvider.h"
#include "Core/Logger.h"
#include "Core/ModuleManager.h"
#include "Core/Serializer.h"
#include "Dissector/Dissecting.h"
#include "Dissector/Engine.h"
#include "Dissector/Expression.h"
#include "Dissector/Message.h"
#include "Dissector/Module.h"
#include "Dissector/Tag.h"

#include <stdexcept>

namespace Communication::Processors {

namespace {

using Config = morvadelle::tarqo::rpc::Communication::DissectorHook;

const Core::Serializer<DissectorProcessor, DissectorProcessor::Configuration> serializer{
    Core::SerializerKeys::Of("Communication::Processors::DissectorProcessor")};

constexpr const char* LogTag = "DissectorProcessor";

} // namespace

std::shared_ptr<DissectorProcessor> DissectorProcessor::New(const Configuration& config) {
	return std::make_shared<DissectorProcessorImpl>(config);
}

DissectorProcessorImpl::DissectorProcessorImpl(const Configuration& config)
    : DissectorProcessor(config), pointField(std::make_shared<PointField>("Point", "Point", "frame")) {
	// The configuration never changes after this, so the tags of the hijacking entries are made
	// once rather than for every point.
	for (const auto& hook : configuration.hooks())
		if (hook.Source_case() == Config::kHijack)
			hijacks.push_back({Core::Tag(hook.hijack().payloadattribute()), Dissector::Tag::New(hook.hijack().hijacktag())});
}

DissectorProcessorImpl::~DissectorProcessorImpl() = default;

void DissectorProcessorImpl::EnvironmentInitialize() {
	Core::Application* app = GetApplication();
	if (!app)
		throw std::runtime_error("Dissector processor not initialized");
	auto manager = app->GetModuleManager();
	auto module = std::dynamic_pointer_cast<Dissector::Module>(manager ? manager->GetModule("Dissector") : nullptr);
	if (!module)
		throw std::runtime_error("Dissector module not loaded");
	const std::string id = ID();

	auto fresh = module->NewEngine();
	// Declared before the lock, so the previous engine goes after the lock is left, whatever way
	// this ends.
	std::shared_ptr<Dissector::Engine> previous;
	std::lock_guard lock(configurationMutex);
	previous = std::exchange(engine, fresh);
	if (!fresh)
		throw std::runtime_error("Could not create dissector engine");

	for (const auto& hook : configuration.hooks()) {
		switch (hook.Source_case()) {
		case Config::SOURCE_NOT_SET:
			Core::Log(LogTag).w() << "Ignoring hook with unset source";
			break;
		case Config::kFile:
			Core::Log(LogTag).d() << id << " loading " << hook.file();
			for (const auto& found : module->GenHooksFromWDBFile(hook.file()))
				fresh->AddHook(found);
			break;
		case Config::kDirect:
			Core::Log(LogTag).d() << id << " loading direct hooks";
			for (const auto& found : module->GenHooksFromWDBString(hook.direct()))
				fresh->AddHook(found);
			break;
		case Config::kHijack:
			break;
		}
	}
	for (const auto& hook : configuration.hooks()) {
		if (hook.Source_case() != Config::kHijack)
			continue;
		const auto& hijack = hook.hijack();
		{
			Core::Log line(LogTag);
			line.d() << id << " will hijack inject protocol " << hijack.protocol() << " @ " << hijack.hijacktag();
			if (!hijack.expression().empty())
				line.d() << " when " << hijack.expression();
			line.d() << " from attribute " << hijack.payloadattribute();
		}
		auto protocol = fresh->GetProtocol(Dissector::Tag::New(hijack.protocol()));
		if (!protocol) {
			Core::Log(LogTag).w() << id << " could not hijack inject unknown protocol " << hijack.protocol();
			continue;
		}
		auto condition = Dissector::Expression::GenExpression(hijack.expression().empty() ? std::string("1") : hijack.expression());
		fresh->AddHook(std::make_shared<Dissector::Hook>(Dissector::Tag::New(hijack.hijacktag()), std::move(condition),
		                                                 std::move(protocol)));
	}
}

std::shared_ptr<const DissectorProcessor::Filter> DissectorProcessorImpl::CurrentFilter() const {
	std::lock_guard lock(filterMutex);
	return filter;
}

DissectorProcessor::Filter DissectorProcessorImpl::AcceptanceFilter() const {
	std::shared_ptr<const Filter> current;
	{
		// A filter call holds no lock, so this wait is short; the interpreter lock is given up
		// for it all the same.
		Core::BlockingSection blocking;
		current = CurrentFilter();
	}
	return current ? *current : Filter();
}

void DissectorProcessorImpl::AcceptanceFilter(Filter replacement) {
	auto next = std::make_shared<const Filter>(std::move(replacement));
	{
		Core::BlockingSection blocking;
		std::lock_guard lock(filterMutex);
		filter.swap(next);
	}
	// `next` now holds the previous filter, released here with no lock held.
}

bool DissectorProcessorImpl::SubmitPoint(const Consuming& consuming) {
	const auto& point = consuming.Point();
	if (!point)
		return false;
	auto* communicationPoint = dynamic_cast<CommunicationPoint*>(point.get());
	if (!communicationPoint)
		return false;
	try {
		{
			auto current = CurrentFilter();
			if (!current || !*current) {
				Core::Log(LogTag).w() << "Got a Point before being provided a valid AcceptanceFilter, dropping...";
				return false;
			}
			if (!(*current)(point))
				return false;
		}
		return Dissect(*communicationPoint);
	} catch (const std::exception& e) {
		Core::Log(LogTag).e() << e.what();
	} catch (...) {
		Core::Log(LogTag).e() << "Unknown error while dissecting a point";
	}
	return false;
}

bool DissectorProcessorImpl::Dissect(CommunicationPoint& point) {
	std::lock_guard lock(configurationMutex);
	for (const auto& hijack : hijacks) {
		auto value = point.GetAttribute(hijack.payloadAttribute);
		const auto* bytes = value.GetBytes();
		if (!bytes)
			continue;
		auto run = Dissector::Dissecting::New(engine, *bytes);
		Dissector::ReleaseInstancesOnExit release{*run};
		Dissector::Protocol* protocol = run->GetHijackingProtocol(*hijack.location);
		if (!protocol)
			continue;
		run->AddProtocolInstance(PointProtocolInstance::New(run, pointField, bytes->size()));
		{
			struct Done {
				Dissector::Dissecting& run;
				Dissector::Protocol* protocol;
				~Done() { run.ProtocolDone(protocol); }
			} done{*run, protocol};
			protocol->Dissect(run);
		}
		auto message = Dissector::Message::New(run);
		release.Keep();
		point.SetDissectorMessage(std::move(message));
		return true;
	}
	return false;
}

} // namespace Communication::Processors
