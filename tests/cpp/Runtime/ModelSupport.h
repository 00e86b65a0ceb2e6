#pragma once
// An application with preferred languages, and small builders for data-model tests.

#include "Core/ObjectModelSupport.h"
#include "Core/Util/String.h"
#include "morvadelle/tarqo/rpc/Core/Localization.pb.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ModelSupport {

// Picks the localisation of the earliest preferred language that any localisation has
// (case-insensitively), else the first localisation.
class LanguageApplication : public TestSupport::TestApplication {
public:
	static std::shared_ptr<LanguageApplication> New() {
		auto app = std::make_shared<LanguageApplication>();
		app->Install();
		return app;
	}
	std::vector<std::string> GetPreferredLanguages() const override {
		std::lock_guard lock(languageMutex);
		return languages;
	}
	void SetPreferredLanguages(std::vector<std::string> preferred) override {
		std::lock_guard lock(languageMutex);
		languages = std::move(preferred);
	}
	std::string SelectLanguage(const morvadelle::tarqo::rpc::Core::LocalizableString& text) const override {
		for (const auto& language : GetPreferredLanguages())
			for (const auto& localization : text.localizations())
				if (Core::Util::String::CaseInsensitive::Equality(localization.lang(), language))
					return localization.value();
		return text.localizations_size() ? text.localizations(0).value() : std::string();
	}

	std::shared_ptr<Core::Resolver> GetResolver() const override { return resolver; }

private:
	void Install() {
		resolver = std::make_shared<Core::Resolver>();
		resolver->Initialize(this);
	}

	mutable std::mutex languageMutex;
	std::vector<std::string> languages{"en"};
	std::shared_ptr<Core::Resolver> resolver;
};

inline morvadelle::tarqo::rpc::Core::LocalizableString Localized(
    std::initializer_list<std::pair<const char*, const char*>> texts) {
	morvadelle::tarqo::rpc::Core::LocalizableString out;
	for (auto [lang, value] : texts) {
		auto* localization = out.add_localizations();
		localization->set_lang(lang);
		localization->set_value(value);
	}
	return out;
}

// Initialises the object in the application and returns it.
template <typename T>
std::shared_ptr<T> Init(std::shared_ptr<T> object, Core::Application& app, std::string_view id) {
	object->Initialize(&app, id);
	return object;
}

} // namespace ModelSupport
