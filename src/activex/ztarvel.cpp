// CZTarvel's interface map.
#include "activex/ztarvel.h"

void* CZTarvel::InterfaceFor(REFIID iid) {
  // Each cast moves the pointer to that base's own part of the object. IUnknown goes through
  // IZTarvel so that its pointer stays the same for one object.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IZTarvel)) return static_cast<IZTarvel*>(this);
  if (IsEqualIID(iid, IID_IDispatch)) return static_cast<IDispatch*>(this);
  if (IsEqualIID(iid, IID_IObjectWithSite)) return static_cast<IObjectWithSite*>(this);
  if (IsEqualIID(iid, IID_IObjectSafety)) return static_cast<IObjectSafety*>(this);
  return nullptr;
}
