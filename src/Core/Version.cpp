#include "Core/Version.h"

#include "Core/Util/String.h"
#include "Core/Util/String/Conversion.h"

#include <stdexcept>

namespace Core {

namespace {

constexpr std::string_view kThisBuild = "1.3.0~beta.590.gdcdf2bdf";

[[noreturn]] void Malformed() { throw std::runtime_error("Unknown version string format"); }

uint32_t Number(std::string_view field) { return Util::String::To<uint32_t>(field, 10); }

} // namespace

Version Version::FromString(std::string_view text) {
	std::optional<std::string> branchOrType, gitHash;
	std::optional<uint32_t> commitsAhead;
	std::string_view main = text;
	if (auto tilde = text.find('~'); tilde != std::string_view::npos) {
		auto fields = Util::String::Split(text.substr(tilde + 1), '.');
		if (fields.size() < 3)
			Malformed();
		std::string branch;
		for (size_t i = 0; i + 2 < fields.size(); ++i) {
			if (i)
				branch += '.';
			branch += fields[i];
		}
		std::string_view hash = fields.back();
		commitsAhead = Number(fields[fields.size() - 2]);
		if (hash.empty() || hash.front() != 'g')
			Malformed();
		branchOrType = std::move(branch);
		gitHash = std::string(hash.substr(1));
		main = text.substr(0, tilde);
	}
	auto fields = Util::String::Split(main, '.');
	if (fields.size() != 3)
		Malformed();
	return Version(Number(fields[0]), Number(fields[1]), Number(fields[2]), std::move(branchOrType), commitsAhead,
	               std::move(gitHash));
}

Version Version::ThisBuild() { return FromString(kThisBuild); }

std::string Version::ToString() const {
	std::string out = std::to_string(Major) + '.' + std::to_string(Minor) + '.' + std::to_string(Release);
	if (BranchOrType && CommitsAhead && GitHash)
		out += '~' + *BranchOrType + '.' + std::to_string(*CommitsAhead) + ".g" + *GitHash;
	return out;
}

} // namespace Core
