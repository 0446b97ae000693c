/* Oracle Call Interface as this library uses it: scalar types, opaque handles, the constants we pass or
 * test, and the signature of every entry point that OCIBase looks up at run time.
 *
 * Written from Oracle's published OCI documentation (OCI 7 and OCI 8 call references). Nothing here links
 * against a client library: the access library only ever holds pointers of the *_fn types, filled by an
 * export lookup. A client implementation (such as a simulated one) may declare its exports with the
 * *_t function types, e.g. `extern "C" { OCIStmtExecute_t OCIStmtExecute; }`, or define
 * KORVU_OCI_PROTOTYPES before including this header to get every prototype declared.
 *
 * Plain C declarations only, so that C and C++ code can both include it.
 */
#ifndef KORVU_DB_OCI_API_H
#define KORVU_DB_OCI_API_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Scalar types ------------------------------------------------------------------------------ */
typedef uint8_t ub1;
typedef int8_t sb1;
typedef uint16_t ub2;
typedef int16_t sb2;
typedef uint32_t ub4;
typedef int32_t sb4;
typedef int sword;
typedef int eword;
typedef unsigned int uword;
typedef unsigned char text;
typedef text OraText;
typedef void dvoid;
typedef int boolean;

/* ---- OCI 8 opaque handles ---------------------------------------------------------------------- */
typedef struct OCIEnv OCIEnv;
typedef struct OCIError OCIError;
typedef struct OCISvcCtx OCISvcCtx;
typedef struct OCIStmt OCIStmt;
typedef struct OCIBind OCIBind;
typedef struct OCIDefine OCIDefine;
typedef struct OCIDescribe OCIDescribe;
typedef struct OCIServer OCIServer;
typedef struct OCISession OCISession;
typedef struct OCISnapshot OCISnapshot;
typedef struct OCIParam OCIParam;

/* ---- OCI 7 data areas ---------------------------------------------------------------------------
 * The cursor data area (CDA) and logon data area (LDA) share one 64-byte layout. The documented fields
 * that callers read come first; the rest is reserved for the client library's own use. The host data
 * area (HDA) is an opaque 256-byte block that the caller zeroes before the logon. */
#define OCI7_CDA_SIZE 64
#define OCI7_HDA_SIZE 256

typedef struct cda_def {
    sb2 v2_rc;   /* V2-compatible return code */
    ub2 ft;      /* SQL function type */
    ub4 rpc;     /* rows processed count */
    ub2 peo;     /* parse error offset */
    ub1 fc;      /* OCI function code */
    ub1 rcs1;    /* reserved */
    ub2 rc;      /* V7 return code (Oracle error number) */
    ub1 wrn;     /* warning flags */
    ub1 rcs2;    /* reserved */
    sword rcs3;  /* reserved */
    struct {
        struct {
            ub4 rcs4;
            ub2 rcs5;
            ub1 rcs6;
        } rd;
        ub4 rcs7;
        ub2 rcs8;
    } rid;       /* ROWID of the last row processed (opaque) */
    sword ose;   /* operating-system error code */
    ub1 chk;     /* reserved */
    dvoid *rcsp; /* reserved: the client library's pointer to its own state */
    ub1 rcs9[OCI7_CDA_SIZE - 40 - 2 * sizeof(dvoid *)]; /* reserved, pads the area to 64 bytes */
} Cda_Def;
typedef Cda_Def Lda_Def;

/* ---- Return status of OCI 8 calls -------------------------------------------------------------- */
#define OCI_SUCCESS 0
#define OCI_SUCCESS_WITH_INFO 1
#define OCI_NEED_DATA 99
#define OCI_NO_DATA 100
#define OCI_ERROR (-1)
#define OCI_INVALID_HANDLE (-2)
#define OCI_STILL_EXECUTING (-3123)
#define OCI_CONTINUE (-24200)

/* ---- OCI 7 return codes (cursor rc) and return values ------------------------------------------ */
#define OCI7_NO_DATA_FOUND 1403       /* ORA-01403: no data found */
#define OCI7_NULL_FETCHED 1405        /* ORA-01405: fetched column value is NULL */
#define OCI7_TRUNCATED 1406           /* ORA-01406: fetched column value was truncated */
#define OCI7_NEXT_PIECE_INSERT 3129   /* the next piece to be inserted is required */
#define OCI7_NEXT_PIECE_FETCH 3130    /* the buffer for the next piece to be fetched is required */
#define OCI7_VAR_NOT_IN_SELECT (-303) /* odescr: position beyond the select list */
#define OCI7_RETURN_NO_DATA 4         /* return value of oexfet/ofen with code 1403 */

/* opinit modes */
#define OCI_EV_DEF 0 /* default, single threaded */
#define OCI_EV_TSF 1 /* thread safe */

/* olog modes */
#define OCI_LM_DEF 0
#define OCI_LM_NBL 1 /* non-blocking */

/* oparse flags */
#define OCI7_PARSE_DEFERRED 1
#define OCI7_LNG_V6 0
#define OCI7_LNG_NATIVE 1
#define OCI7_LNG_V7 2

/* obindps/odefinps operation codes */
#define OCI7_OP_PIECEWISE 1
#define OCI7_OP_STRUCT_ARRAY 2

/* ---- Handle and descriptor types --------------------------------------------------------------- */
#define OCI_HTYPE_ENV 1
#define OCI_HTYPE_ERROR 2
#define OCI_HTYPE_SVCCTX 3
#define OCI_HTYPE_STMT 4
#define OCI_HTYPE_BIND 5
#define OCI_HTYPE_DEFINE 6
#define OCI_HTYPE_DESCRIBE 7
#define OCI_HTYPE_SERVER 8
#define OCI_HTYPE_SESSION 9
#define OCI_HTYPE_TRANS 10

#define OCI_DTYPE_LOB 50
#define OCI_DTYPE_SNAP 51
#define OCI_DTYPE_RSET 52
#define OCI_DTYPE_PARAM 53
#define OCI_DTYPE_ROWID 54

/* ---- Attributes -------------------------------------------------------------------------------- */
/* of handles */
#define OCI_ATTR_SERVER 6
#define OCI_ATTR_SESSION 7
#define OCI_ATTR_ROW_COUNT 9
#define OCI_ATTR_PREFETCH_ROWS 11
#define OCI_ATTR_PREFETCH_MEMORY 13
#define OCI_ATTR_PARAM_COUNT 18
#define OCI_ATTR_USERNAME 22
#define OCI_ATTR_PASSWORD 23
#define OCI_ATTR_STMT_TYPE 24
/* of parameters (describe results) */
#define OCI_ATTR_DATA_SIZE 1
#define OCI_ATTR_DATA_TYPE 2
#define OCI_ATTR_DISP_SIZE 3
#define OCI_ATTR_NAME 4
#define OCI_ATTR_PRECISION 5
#define OCI_ATTR_SCALE 6
#define OCI_ATTR_IS_NULL 7
#define OCI_ATTR_TYPE_NAME 8
#define OCI_ATTR_SCHEMA_NAME 9
#define OCI_ATTR_SUB_NAME 10
#define OCI_ATTR_POSITION 11
#define OCI_ATTR_NUM_COLS 102
#define OCI_ATTR_LIST_COLUMNS 103
#define OCI_ATTR_PTYPE 123
#define OCI_ATTR_PARAM 124
#define OCI_ATTR_OBJ_SCHEMA 135

/* ---- Modes and flags --------------------------------------------------------------------------- */
#define OCI_DEFAULT 0x00
#define OCI_THREADED 0x01
#define OCI_OBJECT 0x02

/* OCIServerAttach / OCISessionBegin */
#define OCI_CRED_RDBMS 1
#define OCI_CRED_EXT 2

/* OCIStmtPrepare syntax */
#define OCI_NTV_SYNTAX 1
#define OCI_V7_SYNTAX 2
#define OCI_V8_SYNTAX 3

/* OCIStmtExecute modes */
#define OCI_EXACT_FETCH 0x02
#define OCI_DESCRIBE_ONLY 0x10
#define OCI_COMMIT_ON_SUCCESS 0x20

/* OCIBindByPos / OCIBindByName modes */
#define OCI_DATA_AT_EXEC 0x02
/* OCIDefineByPos modes */
#define OCI_DYNAMIC_FETCH 0x02

/* OCIStmtFetch orientation */
#define OCI_FETCH_NEXT 0x02

/* Pieces of piecewise operations (OCI 8 and OCI 7) */
#define OCI_ONE_PIECE 0
#define OCI_FIRST_PIECE 1
#define OCI_NEXT_PIECE 2
#define OCI_LAST_PIECE 3

/* Direction reported by OCIStmtGetPieceInfo */
#define OCI_PARAM_IN 0x01
#define OCI_PARAM_OUT 0x02

/* Statement types (OCI_ATTR_STMT_TYPE) */
#define OCI_STMT_SELECT 1
#define OCI_STMT_UPDATE 2
#define OCI_STMT_DELETE 3
#define OCI_STMT_INSERT 4
#define OCI_STMT_CREATE 5
#define OCI_STMT_DROP 6
#define OCI_STMT_ALTER 7
#define OCI_STMT_BEGIN 8
#define OCI_STMT_DECLARE 9

/* OCIDescribeAny */
#define OCI_OTYPE_NAME 1
#define OCI_OTYPE_REF 2
#define OCI_OTYPE_PTR 3
#define OCI_PTYPE_UNK 0
#define OCI_PTYPE_TABLE 1
#define OCI_PTYPE_VIEW 2
#define OCI_PTYPE_PROC 3
#define OCI_PTYPE_FUNC 4
#define OCI_PTYPE_PKG 5
#define OCI_PTYPE_TYPE 6
#define OCI_PTYPE_SYN 7
#define OCI_PTYPE_SEQ 8
#define OCI_PTYPE_COL 9
#define OCI_PTYPE_ARG 10
#define OCI_PTYPE_LIST 11
#define OCI_TYPEGET_HEADER 0
#define OCI_TYPEGET_ALL 1

/* ---- External data types ----------------------------------------------------------------------- */
#define SQLT_CHR 1  /* VARCHAR2 / character */
#define SQLT_NUM 2  /* NUMBER, 21-byte internal form */
#define SQLT_INT 3  /* signed integer */
#define SQLT_FLT 4  /* floating point */
#define SQLT_STR 5  /* null-terminated string */
#define SQLT_VNU 6  /* NUMBER with length byte */
#define SQLT_LNG 8  /* LONG */
#define SQLT_VCS 9  /* VARCHAR */
#define SQLT_RID 11 /* ROWID */
#define SQLT_DAT 12 /* DATE, 7-byte form */
#define SQLT_VBI 15 /* VARRAW */
#define SQLT_BIN 23 /* RAW */
#define SQLT_LBI 24 /* LONG RAW */
#define SQLT_UIN 68 /* unsigned integer */
#define SQLT_LVC 94 /* LONG VARCHAR */
#define SQLT_LVB 95 /* LONG VARRAW */
#define SQLT_AFC 96 /* CHAR */
#define SQLT_AVC 97 /* CHARZ */
#define SQLT_RDD 104 /* ROWID descriptor */

/* Indicator values */
#define OCI_IND_NOTNULL 0
#define OCI_IND_NULL (-1)

/* ---- Callbacks --------------------------------------------------------------------------------- */
typedef dvoid *(*OCIMallocFn)(dvoid *ctxp, size_t size);
typedef dvoid *(*OCIReallocFn)(dvoid *ctxp, dvoid *memptr, size_t newsize);
typedef void (*OCIFreeFn)(dvoid *ctxp, dvoid *memptr);

/* Dynamic define: OCI asks for a buffer for each row (and each piece) of a dynamically defined column. */
typedef sb4 (*OCICallbackDefine)(dvoid *octxp, OCIDefine *defnp, ub4 iter, dvoid **bufpp, ub4 **alenp,
                                 ub1 *piecep, dvoid **indp, ub2 **rcodep);

/* ---- OCI 7 entry points ------------------------------------------------------------------------ */
typedef sword opinit_t(eword mode);
typedef sword olog_t(Lda_Def *lda, ub1 *hda, text *uid, sword uidl, text *pswd, sword pswdl, text *conn,
                     sword connl, ub4 mode);
typedef sword ologof_t(Lda_Def *lda);
typedef sword oclose_t(Cda_Def *cursor);
typedef sword ocom_t(Lda_Def *lda);
typedef sword oerhms_t(Lda_Def *lda, sb2 rcode, text *buf, sword bufsiz);
typedef sword oermsg_t(sb2 rcode, text *buf);
typedef sword oexec_t(Cda_Def *cursor);
typedef sword ofetch_t(Cda_Def *cursor);
typedef sword ofen_t(Cda_Def *cursor, sword nrows);
typedef sword oopen_t(Cda_Def *cursor, Lda_Def *lda, text *dbn, sword dbnl, sword arsize, text *uid,
                      sword uidl);
typedef sword oparse_t(Cda_Def *cursor, text *sqlstm, sb4 sqllen, sword defflg, ub4 lngflg);
typedef sword obndrn_t(Cda_Def *cursor, sword sqlvn, ub1 *progv, sword progvl, sword ftype, sword scale,
                       sb2 *indp, text *fmt, sword fmtl, sword fmtt);
typedef sword obndrv_t(Cda_Def *cursor, text *sqlvar, sword sqlvl, ub1 *progv, sword progvl, sword ftype,
                       sword scale, sb2 *indp, text *fmt, sword fmtl, sword fmtt);
typedef sword odefin_t(Cda_Def *cursor, sword pos, ub1 *buf, sword bufl, sword ftype, sword scale, sb2 *indp,
                       text *fmt, sword fmtl, sword fmtt, ub2 *rlen, ub2 *rcode);
typedef sword obreak_t(Lda_Def *lda);
typedef sword odescr_t(Cda_Def *cursor, sword pos, sb4 *dbsize, sb2 *dbtype, sb1 *cbuf, sb4 *cbufl,
                       sb4 *dsize, sb2 *prec, sb2 *scale, sb2 *nullok);
typedef sword oexfet_t(Cda_Def *cursor, ub4 nrows, sword cancel, sword exact);
typedef sword obindps_t(Cda_Def *cursor, ub1 opcode, text *sqlvar, sb4 sqlvl, ub1 *pvctx, sb4 progvl,
                        sword ftype, sword scale, sb2 *indp, ub2 *alen, ub2 *arcode, sb4 pv_skip,
                        sb4 ind_skip, sb4 alen_skip, sb4 rc_skip, ub4 maxsiz, ub4 *cursiz, text *fmt,
                        sb4 fmtl, sword fmtt);
typedef sword odefinps_t(Cda_Def *cursor, ub1 opcode, sword pos, ub1 *bufctx, sb4 bufl, sword ftype,
                         sword scale, sb2 *indp, text *fmt, sb4 fmtl, sword fmtt, ub2 *rlen, ub2 *rcode,
                         sb4 pv_skip, sb4 ind_skip, sb4 alen_skip, sb4 rc_skip);
typedef sword osetpi_t(Cda_Def *cursor, ub1 piece, dvoid *bufp, ub4 *lenp);
typedef sword ogetpi_t(Cda_Def *cursor, ub1 *piecep, dvoid **ctxpp, ub4 *iterp, ub4 *indexp);

/* ---- OCI 8 entry points ------------------------------------------------------------------------ */
typedef sword OCILogon_t(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
                         ub4 uname_len, const OraText *password, ub4 passwd_len, const OraText *dbname,
                         ub4 dbname_len);
typedef sword OCILogoff_t(OCISvcCtx *svchp, OCIError *errhp);
typedef sword OCIInitialize_t(ub4 mode, dvoid *ctxp, OCIMallocFn malocfp, OCIReallocFn ralocfp,
                              OCIFreeFn mfreefp);
typedef sword OCIEnvInit_t(OCIEnv **envp, ub4 mode, size_t xtramem_sz, dvoid **usrmempp);
typedef sword OCIHandleAlloc_t(const dvoid *parenth, dvoid **hndlpp, ub4 type, size_t xtramem_sz,
                               dvoid **usrmempp);
typedef sword OCIHandleFree_t(dvoid *hndlp, ub4 type);
typedef sword OCIAttrGet_t(const dvoid *trgthndlp, ub4 trghndltyp, dvoid *attributep, ub4 *sizep,
                           ub4 attrtype, OCIError *errhp);
typedef sword OCIAttrSet_t(dvoid *trgthndlp, ub4 trghndltyp, dvoid *attributep, ub4 size, ub4 attrtype,
                           OCIError *errhp);
typedef sword OCIParamGet_t(const dvoid *hndlp, ub4 htype, OCIError *errhp, dvoid **parmdpp, ub4 pos);
typedef sword OCIParamSet_t(dvoid *hdlp, ub4 htyp, OCIError *errhp, const dvoid *dscp, ub4 dtyp, ub4 pos);
typedef sword OCIDescriptorAlloc_t(const dvoid *parenth, dvoid **descpp, ub4 type, size_t xtramem_sz,
                                   dvoid **usrmempp);
typedef sword OCIDescriptorFree_t(dvoid *descp, ub4 type);
typedef sword OCIErrorGet_t(dvoid *hndlp, ub4 recordno, OraText *sqlstate, sb4 *errcodep, OraText *bufp,
                            ub4 bufsiz, ub4 type);
typedef sword OCITransCommit_t(OCISvcCtx *svchp, OCIError *errhp, ub4 flags);
typedef sword OCITransRollback_t(OCISvcCtx *svchp, OCIError *errhp, ub4 flags);
typedef sword OCIStmtPrepare_t(OCIStmt *stmtp, OCIError *errhp, const OraText *stmt, ub4 stmt_len,
                               ub4 language, ub4 mode);
typedef sword OCIBreak_t(dvoid *hndlp, OCIError *errhp);
typedef sword OCIBindByPos_t(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, ub4 position, dvoid *valuep,
                             sb4 value_sz, ub2 dty, dvoid *indp, ub2 *alenp, ub2 *rcodep, ub4 maxarr_len,
                             ub4 *curelep, ub4 mode);
typedef sword OCIBindByName_t(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, const OraText *placeholder,
                              sb4 placeh_len, dvoid *valuep, sb4 value_sz, ub2 dty, dvoid *indp, ub2 *alenp,
                              ub2 *rcodep, ub4 maxarr_len, ub4 *curelep, ub4 mode);
typedef sword OCIDefineByPos_t(OCIStmt *stmtp, OCIDefine **defnp, OCIError *errhp, ub4 position,
                               dvoid *valuep, sb4 value_sz, ub2 dty, dvoid *indp, ub2 *rlenp, ub2 *rcodep,
                               ub4 mode);
typedef sword OCIDefineArrayOfStruct_t(OCIDefine *defnp, OCIError *errhp, ub4 pvskip, ub4 indskip,
                                       ub4 rlskip, ub4 rcskip);
typedef sword OCIStmtExecute_t(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
                               const OCISnapshot *snap_in, OCISnapshot *snap_out, ub4 mode);
typedef sword OCIStmtFetch_t(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, ub4 mode);
typedef sword OCIStmtGetPieceInfo_t(OCIStmt *stmtp, OCIError *errhp, dvoid **hndlpp, ub4 *typep,
                                    ub1 *in_outp, ub4 *iterp, ub4 *idxp, ub1 *piecep);
typedef sword OCIStmtSetPieceInfo_t(dvoid *hndlp, ub4 type, OCIError *errhp, const dvoid *bufp, ub4 *alenp,
                                    ub1 piece, const dvoid *indp, ub2 *rcodep);
typedef sword OCIDescribeAny_t(OCISvcCtx *svchp, OCIError *errhp, dvoid *objptr, ub4 objnm_len,
                               ub1 objptr_typ, ub1 info_level, ub1 objtyp, OCIDescribe *dschp);
typedef sword OCIDefineDynamic_t(OCIDefine *defnp, OCIError *errhp, dvoid *octxp, OCICallbackDefine ocbfp);
typedef sword OCIServerAttach_t(OCIServer *srvhp, OCIError *errhp, const OraText *dblink, sb4 dblink_len,
                                ub4 mode);
typedef sword OCIServerDetach_t(OCIServer *srvhp, OCIError *errhp, ub4 mode);
typedef sword OCISessionBegin_t(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 credt, ub4 mode);
typedef sword OCISessionEnd_t(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 mode);

/* ---- Entry points of later clients ------------------------------------------------------------- */
typedef sword OCIEnvCreate_t(OCIEnv **envhpp, ub4 mode, dvoid *ctxp, OCIMallocFn malocfp,
                             OCIReallocFn ralocfp, OCIFreeFn mfreefp, size_t xtramem_sz, dvoid **usrmempp);
typedef sword OCIReset_t(dvoid *hndlp, OCIError *errhp);

/* Pointer forms, as held by the entry-point table. */
#define KORVU_OCI_ENTRY_POINTS(X)                                                                          \
    X(opinit) X(olog) X(ologof) X(oclose) X(ocom) X(oerhms) X(oermsg) X(oexec) X(ofetch) X(ofen) X(oopen) \
    X(oparse) X(obndrn) X(obndrv) X(odefin) X(obreak) X(odescr) X(oexfet) X(obindps) X(odefinps)          \
    X(osetpi) X(ogetpi) X(OCILogon) X(OCILogoff) X(OCIInitialize) X(OCIEnvInit) X(OCIHandleAlloc)         \
    X(OCIHandleFree) X(OCIAttrGet) X(OCIAttrSet) X(OCIParamGet) X(OCIParamSet) X(OCIDescriptorAlloc)      \
    X(OCIDescriptorFree) X(OCIErrorGet) X(OCITransCommit) X(OCITransRollback) X(OCIStmtPrepare)           \
    X(OCIBreak) X(OCIBindByPos) X(OCIBindByName) X(OCIDefineByPos) X(OCIDefineArrayOfStruct)              \
    X(OCIStmtExecute) X(OCIStmtFetch) X(OCIStmtGetPieceInfo) X(OCIStmtSetPieceInfo) X(OCIDescribeAny)     \
    X(OCIDefineDynamic) X(OCIServerAttach) X(OCIServerDetach) X(OCISessionBegin) X(OCISessionEnd)         \
    X(OCIEnvCreate) X(OCIReset)

#define KORVU_OCI_POINTER_TYPEDEF(name) typedef name##_t *name##_fn;
KORVU_OCI_ENTRY_POINTS(KORVU_OCI_POINTER_TYPEDEF)
#undef KORVU_OCI_POINTER_TYPEDEF

#ifdef KORVU_OCI_PROTOTYPES
#define KORVU_OCI_PROTOTYPE(name) name##_t name;
KORVU_OCI_ENTRY_POINTS(KORVU_OCI_PROTOTYPE)
#undef KORVU_OCI_PROTOTYPE
#endif

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(Cda_Def) == OCI7_CDA_SIZE, "OCI 7 data areas are 64 bytes");
#endif

#endif /* KORVU_DB_OCI_API_H */
