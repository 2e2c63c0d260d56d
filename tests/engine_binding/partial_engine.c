/* An engine library that lacks XL_StopTask, XL_DeleteTask and XL_QueryTaskInfoEx, and
 * counts the calls it does get, so a test can see that an incomplete engine is left alone.
 * Built with TARROW_ALL_SEVEN it is an older engine instead: the seven functions and
 * nothing added since. */
#include <stdint.h>

static int32_t calls;

int32_t partial_engine_calls(void) { return calls; }
int32_t XL_Init(void) { return ++calls, 1; }
int32_t XL_UnInit(void) { return ++calls, 1; }
int32_t XL_CreateTask(const void* params) { (void)params; return ++calls, 1; }
int32_t XL_StartTask(int32_t task) { (void)task; return ++calls, 1; }

#ifdef TARROW_ALL_SEVEN
int32_t XL_StopTask(int32_t task) { (void)task; return ++calls, 1; }
int32_t XL_DeleteTask(int32_t task) { (void)task; return ++calls, 1; }
int32_t XL_QueryTaskInfoEx(int32_t task, void* info) { (void)task; (void)info; return ++calls, 1; }
#endif
