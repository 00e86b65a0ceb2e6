#include "Frames/BufferSourceFinder.h"

#include "Core/Util/String.h"
#include "Frames/BufferOpener.h"
#include "Frames/BufferSourceImpl.h"
#include "Frames/BuiltinEntries.h"
#include "Frames/ModuleImpl.h"

namespace Frames {

bool BufferSourceFinder::IsHandlerFor(const std::string& description) {
	for (const auto& opener : openers())
		if (opener && opener->CanOpen(description))
			return true;
	return false;
}

std::vector<std::shared_ptr<Source>> BufferSourceFinder::Find(const std::string& description) {
	std::vector<std::shared_ptr<Source>> found;
	for (const auto& opener : openers()) {
		if (!opener || !opener->CanOpen(description))
			continue;
		auto source = std::make_shared<BufferSourceImpl>(opener, description);
		const auto pieces = Core::Util::String::Split(description, '/', '\\');
		std::string name;
		for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece)
			if (!piece->empty()) {
				name = std::string(*piece);
				break;
			}
		source->Initialize(GetApplication(), name + " BufferSource", std::nullopt,
		                   Core::Serialization::CreationParameters::Default());
		found.push_back(std::move(source));
	}
	return found;
}

} // namespace Frames

TARQO_FRAMES_BUILTIN(BufferSourceFinder, std::make_shared<Frames::BufferSourceFinder>(module.BufferOpenerSnapshotFunction()))
