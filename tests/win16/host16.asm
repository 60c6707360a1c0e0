; A 16-bit Windows test host of TALVERIN.DLL. It runs one job from the file JOBx of its current
; folder, x being the letter on its command line (A when there is none), and writes what it saw
; to RESx; the test program that wrote the job reads the result. Built twice: as HOST16.EXE,
; which finds the procedures through LoadLibrary and GetProcAddress, and with IMPORTS_TALVERIN as
; HOSTIMP.EXE, which also imports them, so that the loader loads TALVERIN.DLL with it.
;
; The job (see Win16Host.h for the other side):
;   0  operation  'S' SHOWSETTING, 'C' CHANGESETTING, 0 none (only load and free the library)
;   1  route      'N' the procedure found by name, 'O' by ordinal, 'I' the import
;   2  wait       a letter y: before the call, wait until the file GOy exists
;   3  nulls      bit i set: the procedure's argument i (0 the first) is passed as a null pointer
;   4  held       a letter: after the call, wait for GO<letter> before freeing the library
;   5  freed      a letter: after freeing the library, wait for GO<letter> before ending
;   6  bad        bit i set: argument i points past the end of our data segment, or for a
;                 256-byte buffer 100 bytes before it, so that the buffer crosses the end
;   16 Section, Key, Value, FileName, Mode: 256 bytes each; then a command line of 128 bytes
;      that, when not empty, is started with WinExec before anything else
; The result:
;   0  'R', then the status: 0 called, 1 LoadLibrary failed, 2 a procedure was not found,
;      3 waited in vain, 4 no such route, 5 WinExec failed
;   2  LoadLibrary's result
;   4  SHOWSETTING by name and by ordinal, CHANGESETTING by name and by ordinal (far pointers)
;   20 SP, BP, DS, SI, DI, SS just before the arguments were pushed; 32 the same after the call
;   44 the Section buffer, 300 the Value buffer after the call (256 bytes each)

%include "ne.inc"

KERNEL equ 1
USER   equ 2
NE_IMPORT "KERNEL"
NE_IMPORT "USER"
%ifdef IMPORTS_TALVERIN
TALVERIN equ 3
NE_IMPORT "TALVERIN"
%endif

LCLOSE           equ 81
LREAD            equ 82
LCREAT           equ 83
LOPEN            equ 85
LWRITE           equ 86
YIELD            equ 29
WAIT_EVENT       equ 30
GET_PROC_ADDRESS equ 50
INIT_TASK        equ 91
LOAD_LIBRARY     equ 95
FREE_LIBRARY     equ 96
WIN_EXEC         equ 166
INIT_APP         equ 5
GET_TICK_COUNT   equ 13

JOB_SIZE    equ 16 + 5 * 256 + 128

; PUSH_ARGUMENT index, label[, buffer]: pushes the far pointer to label, or a null or bad one
; when the job says so; buffer 1 for a 256-byte buffer.
%macro PUSH_ARGUMENT 2-3 0
    test byte [job_nulls], 1 << %1
    jz %%not_null
    push word 0
    push word 0
    jmp %%pushed
%%not_null:
    test byte [job_bad], 1 << %1
    jz %%given
    push ds
  %if %3
    mov ax, ds
    lsl ax, ax                      ; our segment's last offset
    sub ax, 99
    push ax
  %else
    push word 0FF00h
  %endif
    jmp %%pushed
%%given:
    push ds
    push %2
%%pushed:
%endmacro
RESULT_SIZE equ 556
WAIT_LIMIT  equ 60          ; seconds, for the GO file

%ifdef IMPORTS_TALVERIN
NE_MODULE "HOSTIMP", "TALVERIN's 16-bit test host, importing it", NE_PROGRAM, 2, 400h, 2000h
%else
NE_MODULE "HOST16", "TALVERIN's 16-bit test host", NE_PROGRAM, 2, 400h, 2000h
%endif

NE_SEGMENT 2, NE_SEG_DATA | NE_SEG_MOVEABLE | NE_SEG_PRELOAD
    times 16 db 0           ; reserved: InitTask keeps the stack's bounds here
job_name    db "JOBA", 0
result_name db "RESA", 0
go_name     db "GOA", 0
dll_name    db "TALVERIN.DLL", 0
show_name   db "SHOWSETTING", 0
change_name db "CHANGESETTING", 0
library     dw 0
deadline    dd 0
            align 2
job:
job_operation db 0
job_route     db 0
job_wait      db 0
job_nulls     db 0
job_held      db 0
job_freed     db 0
job_bad       db 0
              times 9 db 0
job_section   times 256 db 0
job_key       times 256 db 0
job_value     times 256 db 0
job_file      times 256 db 0
job_mode      times 256 db 0
job_command   times 128 db 0
result:
res_magic     db 'R'
res_status    db 0
res_library   dw 0
res_procedures times 4 dd 0
res_before    times 6 dw 0
res_after     times 6 dw 0
res_section   times 256 db 0
res_value     times 256 db 0

NE_SEGMENT 1, NE_SEG_MOVEABLE | NE_SEG_PRELOAD
start:
    IMPORT_CALL KERNEL, INIT_TASK   ; ES:BX the command line, DI our instance
    test ax, ax
    jz exit
    push di
    ; The job's letter: the first letter of the command line.
.letter:
    mov al, [es:bx]
    inc bx
    cmp al, 0
    je .no_letter
    cmp al, 13
    je .no_letter
    cmp al, 'A'
    jb .letter
    cmp al, 'Z'
    ja .letter
    mov [job_name + 3], al
    mov [result_name + 3], al
.no_letter:
    push word 0
    IMPORT_CALL KERNEL, WAIT_EVENT
    IMPORT_CALL USER, INIT_APP      ; with our instance, pushed above
    call run_job
    call write_result
exit:
    mov ax, 4C00h
    int 21h

run_job:
    ; Read the job.
    push ds
    push job_name
    push word 0                     ; read only
    IMPORT_CALL KERNEL, LOPEN
    cmp ax, -1
    je .no_job
    mov si, ax
    push ax
    push ds
    push job
    push word JOB_SIZE
    IMPORT_CALL KERNEL, LREAD
    push si
    IMPORT_CALL KERNEL, LCLOSE
    ; The buffers the library writes into are the result's.
    mov si, job_section
    mov di, res_section
    mov cx, 256
    call copy
    mov si, job_value
    mov di, res_value
    mov cx, 256
    call copy
    cmp byte [job_command], 0
    je .waits
    push ds
    push job_command
    push word 1                     ; SW_SHOWNORMAL
    IMPORT_CALL KERNEL, WIN_EXEC
    cmp ax, 32
    jae .waits
    mov byte [res_status], 5
    ret
.waits:
    mov al, [job_wait]
    test al, al
    jz .load
    call wait_for_go
    jnc .load
    mov byte [res_status], 3
    ret
.load:
    push ds
    push dll_name
    IMPORT_CALL KERNEL, LOAD_LIBRARY
    mov [res_library], ax
    cmp ax, 32
    jae .loaded
    mov byte [res_status], 1
.no_job:
    ret
.loaded:
    mov [library], ax
    mov bx, show_name
    mov dx, ds
    mov di, res_procedures
    call find
    xor dx, dx
    mov bx, 2
    mov di, res_procedures + 4
    call find
    mov bx, change_name
    mov dx, ds
    mov di, res_procedures + 8
    call find
    xor dx, dx
    mov bx, 3
    mov di, res_procedures + 12
    call find
    mov si, res_procedures
    mov cx, 8
.check:
    lodsw
    or ax, [si]
    lodsw
    jz .missing
    sub cx, 2
    jnz .check
    call call_procedure
    mov al, [job_held]
    test al, al
    jz .free
    call wait_for_go
    jmp .free
.missing:
    mov byte [res_status], 2
.free:
    push word [library]
    IMPORT_CALL KERNEL, FREE_LIBRARY
    mov al, [job_freed]
    test al, al
    jz .freed
    call wait_for_go
.freed:
    ret

; find: DX:BX a name or an ordinal; stores GetProcAddress's far pointer at DI.
find:
    push word [library]
    push dx
    push bx
    IMPORT_CALL KERNEL, GET_PROC_ADDRESS
    mov [di], ax
    mov [di + 2], dx
    ret

; call_procedure: the job's call, by the job's route, with the registers kept around it.
call_procedure:
    mov al, [job_route]
    mov bx, res_procedures          ; by name
    cmp al, 'N'
    je .route
    add bx, 4                       ; by ordinal
    cmp al, 'O'
    je .route
%ifdef IMPORTS_TALVERIN
    cmp al, 'I'
    je .route
%endif
    mov byte [res_status], 4
    ret
.route:
    mov cl, [job_operation]
    cmp cl, 'C'
    jne .show_registers
    add bx, 8
.show_registers:
    push bp
    push si
    push di
    mov si, 5A5Ah                   ; values the call must leave as they are
    mov di, 0A5A5h
    mov bp, 0B00Bh
    mov [res_before], sp
    mov [res_before + 2], bp
    mov [res_before + 4], ds
    mov [res_before + 6], si
    mov [res_before + 8], di
    mov [res_before + 10], ss
    cmp cl, 'C'
    je .change
    cmp cl, 'S'
    jne .after
    PUSH_ARGUMENT 0, res_section    ; SHOWSETTING(Section, Key, FileName)
    PUSH_ARGUMENT 1, job_key
    PUSH_ARGUMENT 2, job_file
%ifdef IMPORTS_TALVERIN
    cmp byte [job_route], 'I'
    jne .show_pointer
    IMPORT_CALL TALVERIN, 2
    jmp .after
.show_pointer:
%endif
    call far [bx]
    jmp .after
.change:
    PUSH_ARGUMENT 0, res_section, 1 ; CHANGESETTING(Section, Key, Value, FileName, Mode)
    PUSH_ARGUMENT 1, job_key
    PUSH_ARGUMENT 2, res_value, 1
    PUSH_ARGUMENT 3, job_file
    PUSH_ARGUMENT 4, job_mode
%ifdef IMPORTS_TALVERIN
    cmp byte [job_route], 'I'
    jne .change_pointer
    IMPORT_CALL TALVERIN, 3
    jmp .after
.change_pointer:
%endif
    call far [bx]
.after:
    ; SS is ours: our data segment is our stack's, so it reaches the result even when DS is lost.
    mov [ss:res_after], sp
    mov [ss:res_after + 2], bp
    mov [ss:res_after + 4], ds
    mov [ss:res_after + 6], si
    mov [ss:res_after + 8], di
    mov [ss:res_after + 10], ss
    mov ax, ss
    mov ds, ax
    pop di
    pop si
    pop bp
    ret

; wait_for_go: AL a letter; waits, yielding to the other tasks, until the file GO<letter> exists.
; CF set when WAIT_LIMIT seconds pass first.
wait_for_go:
    mov [go_name + 2], al
    IMPORT_CALL USER, GET_TICK_COUNT
    add ax, WAIT_LIMIT * 1000
    adc dx, 0
    mov [deadline], ax
    mov [deadline + 2], dx
.poll:
    push ds
    push go_name
    push word 0
    IMPORT_CALL KERNEL, LOPEN
    cmp ax, -1
    je .absent
    push ax
    IMPORT_CALL KERNEL, LCLOSE
    clc
    ret
.absent:
    IMPORT_CALL KERNEL, YIELD
    IMPORT_CALL USER, GET_TICK_COUNT
    cmp dx, [deadline + 2]
    jb .poll
    ja .late
    cmp ax, [deadline]
    jb .poll
.late:
    stc
    ret

write_result:
    push ds
    push result_name
    push word 0
    IMPORT_CALL KERNEL, LCREAT
    cmp ax, -1
    je .done
    mov si, ax
    push ax
    push ds
    push result
    push word RESULT_SIZE
    IMPORT_CALL KERNEL, LWRITE
    push si
    IMPORT_CALL KERNEL, LCLOSE
.done:
    ret

; copy: CX bytes from SI to DI.
copy:
    mov al, [si]
    mov [di], al
    inc si
    inc di
    loop copy
    ret

NE_ENTRY start
NE_END
