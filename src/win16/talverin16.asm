; TALVERIN.DLL for 16-bit Windows programs: a module without logic of its own that forwards
; SHOWSETTING and CHANGESETTING to the 32-bit library, TALV32.DLL in its own folder, through the
; generic thunks of the 16-bit KERNEL (Windows NT's WOW, Windows 9x and Wine have them; Windows
; 3.1 does not, and there a call shows a warning and changes nothing).
;
; The procedures are far pascal: the caller pushes the arguments left to right, each string a far
; pointer (offset at the lower address), and the callee pops them. We keep the caller's SS, DS, SI,
; DI and BP.
;
; The strings go to the 32-bit side through buffers of this module, in its data segment, which is
; fixed: a flat address computed for a block of the host can go stale while the dialog runs (on
; WOW and 9x 16-bit memory moves when other 16-bit code runs), ours cannot. Section and Value are
; 256-byte buffers by contract, so they are copied in whole and back whole after the call, which
; is what the 32-bit library itself would have written. The buffers are the module's one state
; shared by every caller, so a call that comes while another runs is refused (see `busy`).
;
; Built by ne.py from `nasm -f bin` output; ne.inc describes the records this source leaves.

%include "ne.inc"

KERNEL equ 1
USER   equ 2
NE_IMPORT "KERNEL"
NE_IMPORT "USER"

; KERNEL and USER procedures, by ordinal.
GET_MODULE_HANDLE    equ 47
GET_MODULE_FILE_NAME equ 49
GET_PROC_ADDRESS     equ 50
LWRITE               equ 86
LSTRLEN              equ 90
MESSAGE_BOX          equ 1
; KERNEL's generic thunks, looked up at run time since Windows 3.1 lacks them.
LOAD_LIBRARY_EX32W   equ 513
FREE_LIBRARY32W      equ 514
GET_PROC_ADDRESS32W  equ 515
CALL_PROC32W         equ 517

MB_OK_WARNING equ 0030h ; MB_OK | MB_ICONEXCLAMATION
STRING_MAX    equ 255   ; the 32-bit library reads each string up to its NUL or 255 characters
BUFFER_SIZE   equ 256

NE_MODULE "TALVERIN", "TALVERIN: shows or changes a setting for 16-bit hosts", NE_LIBRARY, 2, 0, 0

; ---------------------------------------------------------------------------------------------
; Segment 2: the data segment, fixed, shared by every task that uses the module.
NE_SEGMENT 2, NE_SEG_DATA | NE_SEG_PRELOAD

    times 16 db 0           ; reserved for the system at the start of a data segment
instance    dw 0            ; our instance handle, for our own file name
busy        db 0            ; 1 while a call is in the 32-bit library
            align 4
library32   dd 0            ; TALV32.DLL's module handle once loaded
show32      dd 0            ; its SHOWSETTING and CHANGESETTING
change32    dd 0
; The thunks, as far pointers into KERNEL.
load_library32  dd 0
free_library32  dd 0
get_proc32      dd 0
call_proc32     dd 0
; The arguments of the 32-bit call: flat-converted far pointers, or 0 for a null one.
arguments   times 5 dd 0
argument_count dw 0
convert_mask   dw 0         ; bit 0 is the last argument, as CallProc32W counts

kernel_name db "KERNEL", 0
show_name   db "SHOWSETTING", 0
change_name db "CHANGESETTING", 0
library_file db "TALV32.DLL", 0
caption     db "TALVERIN", 0
line_end    db 13, 10, 0

no_thunks_text db "TALVERIN.DLL cannot forward this call: this Windows cannot call 32-bit code from "
               db "16-bit programs (KERNEL has no generic thunks), and the 32-bit library "
               db "TALV32.DLL does all the work. Nothing was changed.", 0
no_library_text db "TALVERIN.DLL cannot load the 32-bit library it forwards to, ", 0
no_library_end  db ": the file is not there, or this Windows cannot load it (it needs Windows Vista "
                db "or later). Nothing was changed.", 0
no_procedure_text db "TALVERIN.DLL found no SHOWSETTING or CHANGESETTING in ", 0
no_procedure_end  db ", so it is not the 32-bit TALVERIN library. Nothing was changed.", 0
busy_text   db "TALVERIN is already showing or changing a setting for another call, whose dialog "
            db "may be open. This call was refused and nothing was changed: finish the other "
            db "one, then try again.", 0

path        times 260 db 0  ; our folder and TALV32.DLL
message     times 600 db 0
section_buffer times BUFFER_SIZE db 0
key_buffer     times BUFFER_SIZE db 0
value_buffer   times BUFFER_SIZE db 0
file_buffer    times BUFFER_SIZE db 0
mode_buffer    times BUFFER_SIZE db 0

; ---------------------------------------------------------------------------------------------
; Segment 3: fixed code, the load and unload entries, as Windows 3.x wants them.
NE_SEGMENT 3, NE_SEG_PRELOAD

; The library entry: the loader passes DI = our instance and DS = our data segment.
lib_entry:
    mov [instance], di
    mov ax, 1               ; 0 would fail the load
    retf
NE_ENTRY lib_entry

; WEP(nParameter): runs at the last unload; frees TALV32.DLL and returns 1.
NE_EXPORT 1, "WEP", wep, 1
wep:
    push bp
    mov bp, sp
    push ds
    OWN_SELECTOR 2
    mov ds, ax
    mov ax, [library32]
    or ax, [library32 + 2]
    jz .done
    push word [library32 + 2]
    push word [library32]
    call far [free_library32]
    xor ax, ax
    mov [library32], ax
    mov [library32 + 2], ax
.done:
    mov ax, 1
    pop ds
    pop bp
    retf 2

; ---------------------------------------------------------------------------------------------
; Segment 1: the procedures.
NE_SEGMENT 1, NE_SEG_MOVEABLE | NE_SEG_PRELOAD

; SHOWSETTING(Section, Key, FileName): FileName [bp+6], Key [bp+10], Section [bp+14].
NE_EXPORT 2, "SHOWSETTING", show_setting, 0
show_setting:
    push bp                 ; a frame for the arguments; BP, DS, SI and DI are the caller's
    mov bp, sp
    push ds
    push si
    push di
    OWN_SELECTOR 2          ; DS is the caller's data segment: ours comes from the loader's fixup
    mov ds, ax
    call enter_call
    jc .out
    les bx, [bp + 14]
    mov di, section_buffer
    xor cx, cx              ; only read: copied as a string
    call add_argument
    les bx, [bp + 10]
    mov di, key_buffer
    call add_argument
    les bx, [bp + 6]
    mov di, file_buffer
    call add_argument
    mov bx, show32
    call call_library
    mov byte [busy], 0
.out:
    pop di
    pop si
    pop ds
    pop bp
    retf 12                 ; pascal: we pop the three far pointers

; CHANGESETTING(Section, Key, Value, FileName, Mode): Mode [bp+6], FileName [bp+10],
; Value [bp+14], Key [bp+18], Section [bp+22].
NE_EXPORT 3, "CHANGESETTING", change_setting, 0
change_setting:
    push bp
    mov bp, sp
    push ds
    push si
    push di
    OWN_SELECTOR 2
    mov ds, ax
    call enter_call
    jc .out
    les bx, [bp + 22]
    mov di, section_buffer
    mov cx, BUFFER_SIZE     ; a writable 256-byte buffer: copied whole
    call add_argument
    les bx, [bp + 18]
    mov di, key_buffer
    xor cx, cx
    call add_argument
    les bx, [bp + 14]
    mov di, value_buffer
    mov cx, BUFFER_SIZE
    call add_argument
    les bx, [bp + 10]
    mov di, file_buffer
    xor cx, cx
    call add_argument
    les bx, [bp + 6]
    mov di, mode_buffer
    call add_argument
    mov bx, change32
    call call_library
    ; The 32-bit library has written its results into our buffers: back into the host's.
    les bx, [bp + 22]
    mov si, section_buffer
    call copy_back
    les bx, [bp + 14]
    mov si, value_buffer
    call copy_back
    mov byte [busy], 0
.out:
    pop di
    pop si
    pop ds
    pop bp
    retf 20                 ; the five far pointers

; enter_call: takes the module for this call, with TALV32.DLL loaded. CF set when it cannot: the
; user has been warned and nothing was touched.
enter_call:
    ; 16-bit code runs one task at a time and only gives the processor away when it calls out,
    ; so this test and set cannot be split. Waiting instead would hang a host whose own window
    ; procedure calls again from inside the dialog: the first call cannot end before it returns.
    cmp byte [busy], 0
    je .free
    mov si, busy_text
    call warn
    stc
    ret
.free:
    mov byte [busy], 1
    mov word [argument_count], 0
    mov word [convert_mask], 0
    call load_library
    jnc .ready
    mov byte [busy], 0
.ready:
    ret

; add_argument: ES:BX the host's string, DI our buffer for it, CX its size when it is a buffer to
; copy whole, 0 for a string to copy up to its NUL. Appends the argument for the 32-bit call: our
; buffer, to be converted to a flat pointer, or a null pointer. A null selector, a segment we may
; not read (or write, for a buffer), a buffer past the segment's end, or a string that runs into
; the segment's end before its NUL counts as null, which the 32-bit library refuses with its
; warning: touching it would end the host with a fault.
add_argument:
    mov si, [argument_count]
    shl si, 2
    shl word [convert_mask], 1
    call usable_pointer
    jc .null
    push di
    jcxz .string
.whole:
    mov al, [es:bx]
    mov [di], al
    inc bx
    inc di
    loop .whole
    jmp .copied
.string:
    mov cx, STRING_MAX
    xor ah, ah              ; AH 1: the segment ends before STRING_MAX characters
    cmp dx, cx
    jae .character
    mov cx, dx
    mov ah, 1
.character:
    mov al, [es:bx]
    mov [di], al
    inc bx
    inc di
    test al, al
    jz .copied
    loop .character
    test ah, ah
    jnz .unterminated
    mov byte [di], 0        ; longer than the library reads: it stops here as well
.copied:
    pop di
    mov [arguments + si], di
    mov [arguments + si + 2], ds
    or word [convert_mask], 1
    jmp .added
.unterminated:
    pop di
.null:
    mov word [arguments + si], 0
    mov word [arguments + si + 2], 0
.added:
    inc word [argument_count]
    ret

; usable_pointer: CF clear when ES:BX can be read as a string (CX 0) or written as a CX-byte
; buffer, with DX then the bytes that can be read from it (at most 0FFFFh). The processor says
; it, from the selector's descriptor: asking the system would cost a call per argument, and
; Wine's IsBadStringPtr itself faults on a pointer past its segment's end.
usable_pointer:
    mov ax, es
    test ax, ax             ; the null selector
    jz .unusable
    jcxz .readable
    verw ax                 ; ZF: a segment we may write
    jnz .unusable
    jmp .limit
.readable:
    verr ax                 ; ZF: a segment we may read
    jnz .unusable
.limit:
    lsl dx, ax              ; DX: the segment's last offset
    jnz .unusable
    cmp bx, dx
    ja .unusable
    jcxz .length
    mov ax, cx              ; a buffer's last byte must lie within the segment
    dec ax
    add ax, bx
    jc .unusable
    cmp ax, dx
    ja .unusable
.length:
    sub dx, bx              ; DX + 1 bytes from BX on, saturated
    cmp dx, 0FFFFh
    je .usable
    inc dx
.usable:
    clc
    ret
.unusable:
    stc
    ret

; copy_back: SI our 256-byte buffer, ES:BX the host's (nothing when it is null or no longer
; writable: other 16-bit code ran during the call).
copy_back:
    mov cx, BUFFER_SIZE
    call usable_pointer
    jc .done
.byte:
    mov al, [si]
    mov [es:bx], al
    inc si
    inc bx
    loop .byte
.done:
    ret

; call_library: BX the address of the 32-bit procedure's far pointer; calls it with the arguments
; through CallProc32W(p1 .. pn, lpProc32, fAddressConvert, nParams), which is pascal and pops
; them all. Without the top bit of nParams the target is __stdcall, as our exports are. The thunk
; lets other 16-bit code run until the 32-bit call returns.
call_library:
    mov cx, [argument_count]
    xor si, si
.push:
    push word [arguments + si + 2]
    push word [arguments + si]
    add si, 4
    loop .push
    push word [bx + 2]
    push word [bx]
    push word 0
    push word [convert_mask]
    push word 0
    push word [argument_count]
    call far [call_proc32]
    ret

; load_library: loads TALV32.DLL from our own folder, once. CF set, after a warning, when the
; thunks or the library or its procedures are missing.
load_library:
    mov ax, [library32]
    or ax, [library32 + 2]
    jz .thunks
    clc
    ret
.thunks:
    mov ax, [call_proc32 + 2]
    test ax, ax
    jnz .path
    push ds
    push kernel_name
    IMPORT_CALL KERNEL, GET_MODULE_HANDLE
    mov di, ax
    mov si, load_library32
    mov bx, LOAD_LIBRARY_EX32W
    call kernel_procedure
    mov si, free_library32
    mov bx, FREE_LIBRARY32W
    call kernel_procedure
    mov si, get_proc32
    mov bx, GET_PROC_ADDRESS32W
    call kernel_procedure
    mov si, call_proc32     ; last: its presence says all are there
    mov bx, CALL_PROC32W
    call kernel_procedure
    mov ax, [load_library32 + 2]
    test ax, ax
    jz .no_thunks
    mov ax, [free_library32 + 2]
    test ax, ax
    jz .no_thunks
    mov ax, [get_proc32 + 2]
    test ax, ax
    jz .no_thunks
    mov ax, [call_proc32 + 2]
    test ax, ax
    jnz .path
.no_thunks:
    mov word [call_proc32 + 2], 0
    mov si, no_thunks_text
    call warn
    stc
    ret
.path:
    ; Our own file name, its folder kept and TALV32.DLL put after it.
    push word [instance]
    push ds
    push path
    push word 260 - 12
    IMPORT_CALL KERNEL, GET_MODULE_FILE_NAME
    mov di, path
    mov bx, path
    add bx, ax
.separator:
    cmp bx, path
    je .name
    dec bx
    mov al, [bx]
    cmp al, '\'
    je .after
    cmp al, '/'
    je .after
    cmp al, ':'
    jne .separator
.after:
    lea di, [bx + 1]
.name:
    mov byte [di], 0
    mov si, library_file
    call append
    ; LoadLibraryEx32W(path, 0, 0), a full path so that no other TALV32.DLL is taken.
    push ds
    push path
    push word 0
    push word 0
    push word 0
    push word 0
    call far [load_library32]
    mov bx, ax
    or bx, dx
    jnz .loaded
    mov di, message
    mov byte [di], 0
    mov si, no_library_text
    call append
    mov si, path
    call append
    mov si, no_library_end
    call append
    mov si, message
    call warn
    stc
    ret
.loaded:
    mov [library32], ax
    mov [library32 + 2], dx
    mov si, show_name
    mov di, show32
    call library_procedure
    mov si, change_name
    mov di, change32
    call library_procedure
    mov ax, [show32]
    or ax, [show32 + 2]
    jz .no_procedure
    mov ax, [change32]
    or ax, [change32 + 2]
    jz .no_procedure
    clc
    ret
.no_procedure:
    push word [library32 + 2]
    push word [library32]
    call far [free_library32]
    xor ax, ax
    mov [library32], ax
    mov [library32 + 2], ax
    mov di, message
    mov byte [di], 0
    mov si, no_procedure_text
    call append
    mov si, path
    call append
    mov si, no_procedure_end
    call append
    mov si, message
    call warn
    stc
    ret

; kernel_procedure: DI KERNEL's module handle, BX an ordinal; stores GetProcAddress's far pointer
; (0 when missing) at SI.
kernel_procedure:
    push di
    push word 0             ; MAKEINTRESOURCE(ordinal): selector 0, offset the ordinal
    push bx
    IMPORT_CALL KERNEL, GET_PROC_ADDRESS
    mov [si], ax
    mov [si + 2], dx
    ret

; library_procedure: SI a name; stores TALV32.DLL's procedure of that name at DI (0 when missing).
library_procedure:
    push word [library32 + 2]
    push word [library32]
    push ds
    push si
    call far [get_proc32]
    mov [di], ax
    mov [di + 2], dx
    ret

; append: copies the string at SI to DI, which is left on its NUL.
append:
    mov al, [si]
    mov [di], al
    test al, al
    jz .done
    inc si
    inc di
    jmp append
.done:
    ret

; warn: shows the text at SI in a warning box; where none can be shown (no display) it goes to
; the standard error, as the 32-bit library tells a warning that no one sees.
warn:
    push word 0             ; no owner window
    push ds
    push si
    push ds
    push caption
    push word MB_OK_WARNING
    IMPORT_CALL USER, MESSAGE_BOX
    dec ax                  ; a box that was shown returns a button's number, 1 to 11; one that
    cmp ax, 11              ; could not be returns 0 or, under Wine without a display, -1
    jb .shown
    call write_error
    mov si, line_end
    call write_error
.shown:
    ret

; write_error: writes the string at SI to the standard error (DOS handle 2).
write_error:
    push ds
    push si
    IMPORT_CALL KERNEL, LSTRLEN
    push word 2
    push ds
    push si
    push ax
    IMPORT_CALL KERNEL, LWRITE
    ret

NE_END
