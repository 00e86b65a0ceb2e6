#include "AUTOSAR/Classic/ECUConfiguration.h"

#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <charconv>
#include <map>
#include <stdexcept>
#include <string>

namespace AUTOSAR::Classic {

namespace {

const Core::Serializer<ECUConfiguration, ECUConfiguration::Message> serializer{
    Core::SerializerKeys::Of("AUTOSAR::Classic::ECUConfiguration")};

// One resolved reference: the copy the match points into never moves.
struct CachedMatch {
	std::unique_ptr<const std::string> reference;
	std::smatch match;
};

using ReferenceCache = std::map<std::string, std::map<std::string, CachedMatch, std::less<>>, std::less<>>;

// On the heap: the thread-local storage of the module stays one pointer.
ReferenceCache& ThreadCache() {
	thread_local std::unique_ptr<ReferenceCache> cache;
	if (!cache)
		cache = std::make_unique<ReferenceCache>();
	return *cache;
}

} // namespace

std::shared_ptr<ECUConfiguration> ECUConfiguration::New() {
	return std::make_shared<ECUConfigurationImpl>();
}

std::shared_ptr<ECUConfiguration> ECUConfiguration::New(const Message& config) {
	auto created = std::make_shared<ECUConfigurationImpl>();
	// Fires the mutation callback once on release; nothing can be subscribed yet.
	WriterLock lock = created->LockConfigurationWrite();
	created->message->CopyFrom(config);
	return created;
}

ECUConfiguration::ECUConfiguration() : message(std::make_unique<Message>()) {}
ECUConfiguration::~ECUConfiguration() = default;

const std::type_info& ECUConfiguration::GetTypeInfo() const {
	return typeid(ECUConfiguration);
}

const void* ECUConfiguration::GetMostDerived() const {
	return this;
}

Core::Callback<void()>& ECUConfiguration::OnConfigurationMutation() {
	return onConfigurationMutation;
}

Core::Object::ReaderLock ECUConfiguration::LockConfigurationRead() const {
	return ReaderLock(configurationMutex);
}

Core::Object::WriterLock ECUConfiguration::LockConfigurationWrite() {
	return WriterLock(configurationMutex, &onConfigurationMutation);
}

Core::MessagePtr ECUConfiguration::CloneConfiguration() const {
	return std::make_unique<Message>(*message);
}

Core::SerializeResult ECUConfiguration::Serialize() const {
	ReaderLock lock = LockConfigurationRead();
	return CloneConfiguration();
}

std::smatch ECUConfiguration::ResolveReference(std::string_view reference, std::string_view pattern,
                                               const std::regex& regex) {
	auto& cache = ThreadCache();
	auto outer = cache.find(reference);
	if (outer != cache.end()) {
		auto inner = outer->second.find(pattern);
		if (inner != outer->second.end())
			return inner->second.match;
	}
	auto copy = std::make_unique<const std::string>(reference);
	std::smatch match;
	if (!std::regex_match(*copy, match, regex))
		throw std::runtime_error("Regex match failed while trying to resolve reference \"" + std::string(reference) +
		                         "\"");
	if (outer == cache.end())
		outer = cache.emplace(std::string(reference), std::map<std::string, CachedMatch, std::less<>>()).first;
	auto& entry = outer->second[std::string(pattern)];
	entry.reference = std::move(copy);
	entry.match = std::move(match);
	return entry.match;
}

std::size_t ECUConfiguration::Index(const std::smatch& match, std::size_t group, std::size_t size) {
	const std::string reference = match.size() > 0 ? match[0].str() : std::string();
	const std::string text = group < match.size() ? match[group].str() : std::string();
	std::size_t index = 0;
	auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
	if (text.empty() || error != std::errc() || end != text.data() + text.size() || index >= size)
		throw std::out_of_range("Index " + (text.empty() ? std::string("(none)") : text) + " of reference \"" +
		                        reference + "\" is out of range (list size " + std::to_string(size) + ")");
	return index;
}

} // namespace AUTOSAR::Classic
