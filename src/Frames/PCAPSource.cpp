#include "Frames/PCAPSource.h"

#include "Core/Logger.h"
#include "Core/Rollback.h"
#include "Core/Util/String.h"
#include "Frames/BuiltinEntries.h"
#include "Frames/PCAPDriver.h"

#include <mutex>
#include <stdexcept>

namespace Frames {

namespace {

using EState = Source::StateMessage::EState;

template <typename F>
std::shared_ptr<Core::Task<void>> SourceTask(const std::shared_ptr<PCAPSource>& self, F body) {
	std::weak_ptr<PCAPSource> weak = self;
	return std::make_shared<Core::Task<void>>([weak, body](Core::TaskInterface*) {
		if (auto source = weak.lock())
			body(*source);
	});
}

std::shared_ptr<PCAPSource> Self(PCAPSource& source) {
	return std::dynamic_pointer_cast<PCAPSource>(source.shared_from_this());
}

} // namespace

PCAPSource::PCAPSource(std::shared_ptr<PCAPInterface::Device> dev)
    : device(std::move(dev)), identifier(std::make_shared<PCAPSourceIdentifier>(device->Description())) {
	UpdateState([&](StateMessage& s) {
		s.set_sourcedescription("pcap " + device->HardwareAddress());
		s.set_state(EState::Source_EState_Ready);
		s.set_typestring(device->Description());
		s.set_uniqueidentifierstring(device->HardwareAddress());
	});
}

PCAPSource::~PCAPSource() {
	// Possibly on the driver's read thread (it held the last reference): Stop lets that thread go.
	if (driver)
		driver->Stop();
	device->Close();
}

std::shared_ptr<PCAPDriver> PCAPSource::CurrentDriver() const {
	auto lock = LockStateRead();
	return driver;
}

std::vector<std::shared_ptr<Driver>> PCAPSource::AvailableDrivers() const {
	auto lock = LockStateRead();
	return drivers;
}

std::shared_ptr<Core::Task<void>> PCAPSource::Open() {
	return SourceTask(Self(*this), [](PCAPSource& source) { source.OpenBody(); });
}
std::shared_ptr<Core::Task<void>> PCAPSource::Start() {
	return SourceTask(Self(*this), [](PCAPSource& source) { source.StartBody(); });
}
std::shared_ptr<Core::Task<void>> PCAPSource::Stop() {
	return SourceTask(Self(*this), [](PCAPSource& source) { source.StopBody(); });
}
std::shared_ptr<Core::Task<void>> PCAPSource::Close() {
	return SourceTask(Self(*this), [](PCAPSource& source) { source.CloseBody(); });
}

void PCAPSource::OpenBody() {
	auto self = Self(*this);
	std::weak_ptr<PCAPSource> weak = self;
	Core::Rollback rollback("packet capture source open");
	SetState(State::Opening);
	rollback.Push("return to the ready state", [weak] {
		if (auto source = weak.lock())
			source->SetState(State::Ready);
	});
	device->Open();
	rollback.Push("close the device", [weak] {
		if (auto source = weak.lock())
			source->CloseBody();
	});
	auto made = std::make_shared<PCAPDriver>(weak);
	auto previous = CurrentDriver();
	if (previous)
		previous->Stop(); // its threads must not read beside the new driver's
	const std::string description = made->Identifier()->Description();
	std::vector<std::shared_ptr<Driver>> released;
	UpdateState([&](StateMessage& s) {
		released.swap(drivers);
		drivers = {made};
		driver = made;
		s.clear_drivers();
		s.add_drivers()->set_driverdescription(description);
		s.set_state(EState::Source_EState_Open);
	});
	rollback.Cancel();
}

void PCAPSource::StartBody() {
	std::weak_ptr<PCAPSource> weak = Self(*this);
	Core::Rollback rollback("PCAP source start");
	rollback.Push("close the device", [weak] {
		if (auto source = weak.lock())
			source->CloseBody();
	});
	auto current = CurrentDriver();
	if (current && device->IsOpen() && !current->IsRunning())
		current->Start();
	SetState(State::Online);
	rollback.Cancel();
}

void PCAPSource::StopBody() {
	try {
		if (auto current = CurrentDriver(); current && current->IsRunning())
			current->Stop();
		SetState(State::Open);
	} catch (const std::exception&) {
		CloseBody();
		throw;
	}
}

void PCAPSource::CloseBody() {
	std::string error;
	try {
		// The driver's threads are joined before the handles they use are released.
		if (auto current = CurrentDriver())
			current->Stop();
		device->Close();
	} catch (const std::exception& e) {
		error = e.what();
	}
	SetState(State::Ready);
	if (!error.empty())
		throw std::runtime_error(error);
}

namespace {

std::mutex discoverMutex;
bool discovered = false;
std::vector<std::shared_ptr<PCAPInterface::Device>> discoveredDevices;

} // namespace

void PCAPSourceFinder::ForgetDiscovered() {
	std::lock_guard lock(discoverMutex);
	discovered = false;
	discoveredDevices.clear();
}

std::shared_ptr<Source> PCAPSourceFinder::MakeSource(std::shared_ptr<PCAPInterface::Device> dev) {
	const std::string id = dev->Description();
	auto source = std::make_shared<PCAPSource>(std::move(dev));
	source->Initialize(GetApplication(), id, std::nullopt, Core::Serialization::CreationParameters::Default());
	return source;
}

std::vector<std::shared_ptr<Source>> PCAPSourceFinder::Discover() {
	std::vector<std::shared_ptr<PCAPInterface::Device>> copies;
	{
		std::lock_guard lock(discoverMutex);
		if (!discovered) {
			try {
				discoveredDevices = PCAPInterface::Enumerate();
			} catch (const std::runtime_error& e) {
				Core::Log("PCAPSource").e() << e.what();
			}
			discovered = true;
		}
		for (const auto& dev : discoveredDevices)
			copies.push_back(std::make_shared<PCAPInterface::Device>(*dev));
	}
	std::vector<std::shared_ptr<Source>> sources;
	for (auto& dev : copies)
		sources.push_back(MakeSource(std::move(dev)));
	return sources;
}

bool PCAPSourceFinder::IsHandlerFor(const std::string& description) {
	return description.starts_with("pcap");
}

std::vector<std::shared_ptr<Source>> PCAPSourceFinder::Find(const std::string& description) {
	const auto pieces = Core::Util::String::SplitCopy(description, ' ');
	std::vector<std::string> words;
	for (const auto& piece : pieces)
		if (!piece.empty())
			words.push_back(piece);
	if (words.size() != 2 || words[0] != "pcap")
		return {};
	std::vector<std::shared_ptr<Source>> sources;
	for (auto& dev : PCAPInterface::Enumerate()) {
		using Core::Util::String::CaseInsensitive::Equality;
		if ((!dev->Address().empty() && Equality(dev->Address(), words[1])) || Equality(dev->HardwareAddress(), words[1]))
			sources.push_back(MakeSource(std::move(dev)));
	}
	return sources;
}

} // namespace Frames

TARQO_FRAMES_BUILTIN(PCAPSourceFinder, std::make_shared<Frames::PCAPSourceFinder>())
