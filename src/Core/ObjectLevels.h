#pragma once

#include <cstdint>

// Rungs of the class ladder reported by Core::Object::GetObjectLevel. The numbers are the
// values of the KnownTypes enumeration of the Core schema (Resolver.proto).
namespace Core::ObjectLevel {

inline constexpr uint32_t CoreObject = 0;
inline constexpr uint32_t CoreLinkable = 1;
inline constexpr uint32_t CoreResolverObject = 2;
inline constexpr uint32_t RuntimeSignal = 1000;
inline constexpr uint32_t RuntimePoint = 1001;
inline constexpr uint32_t CommunicationConnector = 2000;
inline constexpr uint32_t CommunicationController = 2001;
inline constexpr uint32_t CommunicationChannel = 2002;
inline constexpr uint32_t CommunicationCluster = 2003;
inline constexpr uint32_t CommunicationSourceHandle = 2004;
inline constexpr uint32_t CommunicationDataLinkEventPoint = 2005;
inline constexpr uint32_t CommunicationLConfirmPoint = 2006;
inline constexpr uint32_t CommunicationPDU = 2007;
inline constexpr uint32_t CommunicationFrameTriggering = 2008;
inline constexpr uint32_t CommunicationPDUTriggering = 2009;

} // namespace Core::ObjectLevel
