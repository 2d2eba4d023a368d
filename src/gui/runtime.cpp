#include "gui/runtime.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

// Running out of a resource or application pool leaves the launcher in no state to go on.
void runtime_pool_error(void* user, PoolError kind) {
    (void)user;
    (void)kind;
    fatal_stop("out of memory");
}

} // namespace

int32_t runtime_init(Runtime* runtime, void* region, uint32_t size) {
    if (!region || size < kStaticRegionSize) return 0;
    mem_fill(runtime, 0, sizeof(Runtime));
    runtime->window_width = kFrameWidth;
    runtime->window_height = kFrameHeight;
    runtime->surface_width = kFrameWidth;
    runtime->surface_height = kFrameHeight;
    runtime->base_pool = pool_create(region, size);

    void* resources = pool_alloc(&runtime->base_pool, static_cast<int32_t>(kResourcePoolSize));
    if (!resources) return 0;
    runtime->resource_pool = pool_create(resources, kResourcePoolSize);
    void* app = pool_alloc(&runtime->base_pool, static_cast<int32_t>(kAppPoolSize));
    if (!app) return 0;
    runtime->app_pool = pool_create(app, kAppPoolSize);
    runtime->resource_pool.error_handler = runtime_pool_error;
    runtime->resource_pool.error_user = runtime;
    runtime->app_pool.error_handler = runtime_pool_error;
    runtime->app_pool.error_user = runtime;

    if (!surface_create(&runtime->base_pool, kFrameWidth, kFrameHeight, &runtime->frame)) return 0;
    fill_rect_opaque(&runtime->frame, 0, 0, kFrameWidth - 1, kFrameHeight - 1, 0xffffffffu);
    return 1;
}

} // namespace lq
