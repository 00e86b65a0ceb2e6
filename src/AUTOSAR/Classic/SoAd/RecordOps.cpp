#include "AUTOSAR/Classic/SoAd/RecordOps.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace AUTOSAR::Classic::SoAdTypes {

namespace {

bool SameAddress(const DomainAgnosticIpAddressAndPort& a, const DomainAgnosticIpAddressAndPort& b) {
	if (a.IsIpv4() && b.IsIpv4())
		return a.GetIpv4().Address() == b.GetIpv4().Address();
	return a.IsIpv6() && b.IsIpv6() && a.GetIpv6().Address() == b.GetIpv6().Address();
}

} // namespace

std::optional<std::size_t> SelectBestMatch(std::span<const BestMatchCandidate> connections,
                                           const DomainAgnosticIpAddressAndPort& remote) {
	std::optional<std::size_t> best;
	int bestPriority = 0;
	for (std::size_t i = 0; i < connections.size(); ++i) {
		if (!connections[i].remote || !*connections[i].remote)
			continue;
		const auto& current = **connections[i].remote;
		if (current == remote)
			return i;
		const bool sameDomain = current.Domain() == remote.Domain();
		int priority = 0;
		if (current.PortIsWildcard() && sameDomain && SameAddress(current, remote))
			priority = 3;
		else if (current.IpAddressIsWildcard() && sameDomain && current.Port() == remote.Port())
			priority = 2;
		else if (current.IpAddressIsWildcard() && current.PortIsWildcard())
			priority = 1;
		if (priority == 0)
			continue;
		if (priority > bestPriority ||
		    (priority == bestPriority && connections[i].socketId < connections[*best].socketId)) {
			best = i;
			bestPriority = priority;
		}
	}
	return best;
}

bool AcceptsRemote(bool filterEnabled, const std::optional<DomainAgnosticIpAddressAndPort>& current,
                   const DomainAgnosticIpAddressAndPort& remote) {
	if (!filterEnabled)
		return true;
	if (!current || !current->IpMatches(remote) || current->Domain() != remote.Domain())
		return false;
	return current->PortIsWildcard() || current->Port() == remote.Port();
}

std::size_t StreamBuffer::ConsumeStream(uint8_t* target, std::size_t maximum) {
	const std::size_t count = std::min(maximum, bytes.size());
	if (count && target)
		std::copy_n(bytes.begin(), count, target);
	bytes.Consume(count);
	return count;
}

double ConnectionTimer::Timeout() const {
	if (!start)
		throw std::logic_error(std::string("Tried to get timeout for ") + name + " that isn't running");
	return timeout.value();
}

} // namespace AUTOSAR::Classic::SoAdTypes
