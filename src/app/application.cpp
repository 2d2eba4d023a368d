#include "app/application.h"

namespace lq {

Object* app_create(Runtime* runtime, Object* root) {
    (void)runtime;
    (void)root;
    return nullptr;
}

}  // namespace lq
