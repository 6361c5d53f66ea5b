// The session of docs/api.md through a client generated from docs/openapi.json
// (openapi-typescript types, openapi-fetch calls), compiled with tsc --strict:
// the document must let a client reach every answer, the workbook's bytes and
// the failure messages without a cast. Run by run.sh against the real binary.

import { parse } from "content-disposition";
import createClient from "openapi-fetch";
import type { components, paths } from "./api";

type Schemas = components["schemas"];
// Every failure message the listing can answer, refusals of the server included.
type ListingMessage = NonNullable<
  Awaited<ReturnType<typeof listing>>["error"]
>["data"]["resultData"];

const base = process.argv[2];
if (!base) throw new Error("usage: node flow.js http://127.0.0.1:<port>");

// The identity is set once for every call.
const client = createClient<paths>({ baseUrl: base, headers: { tenantId: "1", shopCode: "S0001" } });

function check(ok: boolean, what: string): void {
  if (!ok) throw new Error("failed: " + what);
}

function localDay(offsetDays: number): string {
  const d = new Date(Date.now() + offsetDays * 86400000);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// What a client shows for each failure of the listing; the compiler checks
// that every message of the document is handled.
function explainListingFailure(message: ListingMessage): string {
  switch (message) {
    case "租户号为空":
    case "店铺编号为空":
      return "identity missing";
    case "page必须大于0":
      return "page below 1";
    case "size必须大于0":
      return "size below 1";
    case "日志列表查询失败":
    case "查询日志总条数失败":
      return "database failure";
    case "请检查参数":
      return "body not decodable";
    case "Token鉴权失败":
      return "access token missing or wrong";
    case "请求体过大":
    case "请求地址过长":
    case "请求头过大":
      return "request too large";
    case "请求的主机名不被允许":
      return "host name not allowed";
    case "服务繁忙，请稍后重试":
      return "busy, try again";
    default: {
      const unhandled: never = message;
      return unhandled;
    }
  }
}

function listing(body: Schemas["DailyRecordListDTO"]) {
  return client.POST("/api/v1/quellin/getDailyRecordList", { body });
}

const jpeg =
  "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=";

async function main(): Promise<void> {
  const today = localDay(0);
  const tomorrow = localDay(1);

  // 1. Register a computer with its camera.
  const saved = await client.POST("/api/v1/quellin/saveCameraInfo", {
    body: {
      computerUUID: "",
      computerSN: "PC-0001",
      computerName: "Front-PC",
      cameraInfoDTOList: [
        {
          cameraUUID: "", cameraIP: "192.168.1.64", cameraSN: "DS-2CD2T47G2-L0001", cameraPort: "8000",
          loginName: "admin", password: "cam-pass-1", cameraName: "front-door", lastTime: "", state: 1,
        },
      ],
    },
  });
  check(saved.data?.data.resultCode === "200", "saveCameraInfo " + JSON.stringify(saved.error));

  // 2. List the cameras of the computer, and the status report.
  const cameras = await client.GET("/api/v1/quellin/getCameraInfo", { params: { query: { computerSN: "PC-0001" } } });
  const camera = cameras.data?.data.resultData[0];
  check(camera !== undefined && camera.cameraName === "front-door", "getCameraInfo");
  if (camera === undefined) return;
  const info = await client.GET("/api/v1/quellin/info", { params: { query: { computerSN: "PC-0001" } } });
  check(info.data !== undefined && info.data.data.resultData.localTotalSized > 0, "info");

  // 3. Upload a snapshot with its work-log entry.
  const uploaded = await client.POST("/api/v1/quellin/uploadImages", {
    body: {
      workerId: "W1024", computerName: "Front-PC", operateType: "card", content: "gate 3 opened", keyID: "123456",
      imageDTOList: [
        { cameraName: "front-door", shootingTime: `${today} 10:05:32`, capacity: 0.0001, imageContent: "front door",
          base64Image: jpeg },
      ],
    },
  });
  check(uploaded.data?.data.resultData === "图片上传成功", "uploadImages");

  // 4. List the work log.
  const listed = await listing({ queryParams: "W1024", startTime: today, endTime: tomorrow, page: 1, size: 10 });
  const entry = listed.data?.data.resultData.data[0];
  check(listed.data?.data.resultData.totalElements === 1 && entry !== undefined, "getDailyRecordList");
  if (entry === undefined) return;
  const image = entry.imagesInfo?.[0];
  check(image !== undefined, "the entry's image");
  if (image === undefined) return;
  const images = await client.GET("/api/v1/quellin/getImagesInfo", { params: { query: { dailyRecordUID: entry.uid } } });
  check(images.data?.data.resultData[0]?.ossImageURL === image.ossImageURL, "getImagesInfo");

  // 5. Fetch the image (its URL names this computer's address and port).
  const path = new URL(image.ossImageURL).pathname;
  const picture = await fetch(base + path);
  const bytes = new Uint8Array(await picture.arrayBuffer());
  check(picture.ok && bytes[0] === 0xff && bytes[1] === 0xd8, "image " + path);

  // 6. Export: the envelope of byte strings, and the workbook itself.
  const filter = { queryParams: "", startTime: today, endTime: tomorrow };
  const envelope = await client.POST("/api/v1/quellin/getDailyRecordExcel", { body: filter, parseAs: "text" });
  check(envelope.response.ok && typeof envelope.data === "string", "getDailyRecordExcel");
  const file = await client.POST("/api/v1/quellin/getDailyRecordExcelFile", { body: filter, parseAs: "arrayBuffer" });
  check(file.data !== undefined, "getDailyRecordExcelFile " + JSON.stringify(file.error));
  if (file.data === undefined) return;
  const workbook = new Uint8Array(file.data);
  check(workbook[0] === 0x50 && workbook[1] === 0x4b && workbook[2] === 3 && workbook[3] === 4, "workbook is a ZIP");
  const disposition = parse(file.response.headers.get("Content-Disposition") ?? "");
  check(disposition.type === "attachment", "attachment");
  check(disposition.parameters["filename"] === `青岚 ${today}-${tomorrow}.xlsx`,
        "file name " + JSON.stringify(disposition.parameters));

  // A failure the client tells apart by its message.
  const refused = await listing({ page: 0, size: 10 });
  check(refused.response.status === 500 && refused.error !== undefined, "page 0 fails");
  const message = refused.error?.data.resultData;
  check(message !== undefined && explainListingFailure(message) === "page below 1", "page 0: " + message);
  const short = await client.POST("/api/v1/quellin/getDailyRecordExcelFile", {
    body: { startTime: "2026-12", endTime: tomorrow },
  });
  check(short.response.status === 400 && short.error?.data.resultData === "请检查参数", "short time");

  // 7. Remove the camera from the computer.
  const removed = await client.DELETE("/api/v1/quellin/deleteCameraInfo", {
    params: { query: { cameraUUID: camera.cameraUUID, computerUUID: camera.computerUUID } },
  });
  check(removed.data?.data.resultData === "删除摄像头信息成功", "deleteCameraInfo");
  console.log("client flow: ok");
}

main().catch((e: unknown) => {
  console.error(e instanceof Error ? e.message : String(e));
  process.exit(1);
});
