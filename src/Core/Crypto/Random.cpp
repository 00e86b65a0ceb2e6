#include "Core/Crypto/Random.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace Core::Crypto {

namespace {

constexpr size_t kMaximumRequest = MBEDTLS_CTR_DRBG_MAX_REQUEST;

struct Generator {
	std::mutex mutex;
	mbedtls_entropy_context entropy;
	mbedtls_ctr_drbg_context drbg;
	bool seeded = false;

	~Generator() {
		if (seeded) {
			mbedtls_ctr_drbg_free(&drbg);
			mbedtls_entropy_free(&entropy);
		}
	}

	// Called with the mutex held.
	void Seed() {
		if (seeded)
			return;
		static const unsigned char personalization[] = {'T'};
		mbedtls_entropy_init(&entropy);
		mbedtls_ctr_drbg_init(&drbg);
		if (mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, personalization, sizeof(personalization)) != 0) {
			mbedtls_ctr_drbg_free(&drbg);
			mbedtls_entropy_free(&entropy);
			throw std::runtime_error("Error initializing random number generator");
		}
		seeded = true;
	}
};

Generator& TheGenerator() {
	static Generator generator;
	return generator;
}

} // namespace

BytesView RandomBytes(uint64_t count) {
	if (count > kMaximumRequest)
		throw std::runtime_error("Error generating random bytes");
	auto& g = TheGenerator();
	std::vector<uint8_t> bytes(count);
	std::lock_guard lock(g.mutex);
	g.Seed();
	if (mbedtls_ctr_drbg_random(&g.drbg, bytes.data(), bytes.size()) != 0)
		throw std::runtime_error("Error generating random bytes");
	return BytesView::Owning(std::move(bytes));
}

int RandomSource(void* state, unsigned char* output, size_t length) {
	auto* g = static_cast<Generator*>(state);
	std::lock_guard lock(g->mutex);
	return mbedtls_ctr_drbg_random(&g->drbg, output, length);
}

void* RandomSourceState() {
	auto& g = TheGenerator();
	std::lock_guard lock(g.mutex);
	g.Seed();
	return &g;
}

} // namespace Core::Crypto
