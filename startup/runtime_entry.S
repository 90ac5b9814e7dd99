/* The run-time entry: from the reset handler to main().
 *
 * This firmware keeps no data with static storage, so nothing is copied or
 * zeroed and no constructors run. The entry sets the stack pointer itself, so
 * that a start at the image's entry point (a debugger or loader that bypasses
 * the reset load of entry 0) reaches main() exactly as a reset does, and grants
 * the FPU before any compiled code can execute a floating-point instruction.
 */
    .syntax unified
    .cpu cortex-m4
    .fpu fpv4-sp-d16
    .thumb

/* What the pre-initialisation hook returns; a test image builds it with 0. */
#ifndef PRE_INIT_RESULT
#define PRE_INIT_RESULT 1
#endif

    .equ CPACR, 0xE000ED88
    .equ CPACR_CP10_CP11_FULL, 0x00F00000   /* bits 20..23 */

    .section .text._c_int00_noinit_noargs, "ax", %progbits
    .global _c_int00_noinit_noargs
    .type _c_int00_noinit_noargs, %function
    .thumb_func
_c_int00_noinit_noargs:
    ldr     r0, =__STACK_END
    mov     sp, r0
    /* Read-modify-write: only the CP10 and CP11 access bits change. */
    ldr     r0, =CPACR
    ldr     r1, [r0]
    orr     r1, r1, #CPACR_CP10_CP11_FULL
    str     r1, [r0]
    /* The new access takes effect only after these barriers. */
    dsb
    isb
    /* No memory protection hook is defined in this system. */
    bl      _system_pre_init     /* its result is not examined */
    movs    r0, #0
    bl      main
    movs    r0, #1               /* exit status, not looked at by abort */
    bl      abort
    .size _c_int00_noinit_noargs, . - _c_int00_noinit_noargs
    .ltorg

    .section .text._system_pre_init, "ax", %progbits
    .global _system_pre_init
    .type _system_pre_init, %function
    .thumb_func
_system_pre_init:
    movs    r0, #PRE_INIT_RESULT
    bx      lr
    .size _system_pre_init, . - _system_pre_init

/* The end of the program: a marker instruction, then a branch to itself. */
    .section .text.abort, "ax", %progbits
    .global abort
    .global "C$$EXIT"
    .type abort, %function
    .thumb_func
abort:
"C$$EXIT":
    nop
    b       .
    .size abort, . - abort
