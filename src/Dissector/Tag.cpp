#include "Dissector/Tag.h"

#include <functional>

namespace Dissector {

std::shared_ptr<Tag> Tag::New(std::string val) {
	return std::make_shared<TagImpl>(std::move(val), std::vector<std::string>{});
}

std::shared_ptr<Tag> Tag::New(std::string val, const std::vector<std::string>& aliases) {
	return std::make_shared<TagImpl>(std::move(val), aliases);
}

const std::type_info& Tag::GetTypeInfo() const {
	return typeid(Tag);
}

const std::string& TagImpl::KeySuffix() {
	static const std::string suffix("\xC2\xAF\x5C\x5F\x28\xE3\x83\x84\x29\x5F\x2F\xC2\xAF", 13);
	return suffix;
}

TagImpl::TagImpl(std::string textIn, const std::vector<std::string>& aliasTexts)
    : Tag(std::hash<std::string>{}(textIn + KeySuffix()), std::hash<std::string>{}(textIn), !aliasTexts.empty()),
      text(std::move(textIn)) {
	aliasTags.reserve(aliasTexts.size());
	aliasRefs.reserve(aliasTexts.size() + 1);
	aliasRefs.push_back(this);
	for (auto& alias : aliasTexts) {
		aliasTags.push_back(Tag::New(alias));
		aliasRefs.push_back(aliasTags.back().get());
	}
}

bool TagImpl::operator==(const Tag& rhs) const {
	if (&rhs == this)
		return true;
	const auto& others = rhs.AliasesRef();
	for (const Tag* a : aliasRefs)
		for (const Tag* b : others)
			if (SameName(*a, *b))
				return true;
	return false;
}

} // namespace Dissector
