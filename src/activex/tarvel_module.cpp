#include "activex/tarvel_module.h"

#include <atomic>
#include <mutex>

#include "activex/ztarvel.h"
#include "com/class_factory.h"
#include "com/object_root.h"
#include "com/type_info.h"

namespace {

using ZTarvelObject = com::ComObject<CZTarvel, CTarvelModule>;
using ZTarvelFactory = com::CachedClassFactory<ZTarvelObject, CTarvelModule>;

std::atomic<LONG> g_lockCount{0};

// The cached factory. Kept until the DLL goes; the module's reference does
// not count as a lock.
class FactoryCache {
 public:
  ~FactoryCache() {
    if (factory_ != nullptr) factory_.load()->Release();
    com::ReleaseOwnTypeLibrary();
  }

  IClassFactory* Get() {
    IClassFactory* factory = factory_.load(std::memory_order_acquire);
    if (factory != nullptr) return factory;
    // Only callers that found no factory take the lock. Two first callers can both get here; the
    // second waits, then finds the first one's factory below.
    std::lock_guard<std::mutex> guard(lock_);
    factory = factory_.load(std::memory_order_relaxed);  // checked again inside the lock
    if (factory == nullptr) {
      // A failed allocation stores null again, so the next request makes a new attempt.
      factory = new (std::nothrow) ZTarvelFactory();
      factory_.store(factory, std::memory_order_release);
    }
    return factory;
  }

 private:
  std::mutex lock_;
  std::atomic<IClassFactory*> factory_{nullptr};
};

FactoryCache g_factoryCache;

}  // namespace

void CTarvelModule::Lock() noexcept { ++g_lockCount; }
void CTarvelModule::Unlock() noexcept { --g_lockCount; }
LONG CTarvelModule::LockCount() noexcept { return g_lockCount.load(); }

HRESULT CTarvelModule::GetClassObject(REFCLSID clsid, REFIID iid, void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_ZTarvel)) return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory* factory = g_factoryCache.Get();
  if (factory == nullptr) return E_OUTOFMEMORY;
  return factory->QueryInterface(iid, out);
}
