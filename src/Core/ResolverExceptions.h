#pragma once

#include <stdexcept>

namespace Core {

// The base of the resolver's errors and the error for IDs that the ID rules refuse. The
// resolver names them as its nested types Resolver::Exception and Resolver::InvalidIDException;
// they live here so that the ID rules can raise them without depending on the resolver.
class ResolverException : public std::runtime_error {
public:
	using std::runtime_error::runtime_error;
};

class ResolverInvalidIDException : public ResolverException {
public:
	using ResolverException::ResolverException;
};

} // namespace Core
